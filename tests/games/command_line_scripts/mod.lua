#!/usr/bin/env lua
local M = { answer = 42 }
function M.raise()
  -- the error names this file's fifth line
  error("raised on line five")
end
return M
