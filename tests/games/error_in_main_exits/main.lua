-- A runtime error while main.lua runs, with exitOnError.
print("before")
local t = nil
print(t.x)
print("after")
