-- Placeholder until the easing library is built: an empty module table.

return {}
