-- Placeholder until the timer library is built: an empty module table.

return {}
