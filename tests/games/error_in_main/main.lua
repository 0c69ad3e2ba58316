-- A runtime error while main.lua runs, without exitOnError.
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled heard")
    return true
end)
Runtime:addEventListener("enterFrame", function(event)
    print("frame " .. event.frame)
end)
print("before")
local t = nil
print(t.x)
print("after")
