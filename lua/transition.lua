-- Placeholder until the transition library is built: an empty module table.

return {}
