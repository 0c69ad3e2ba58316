-- Tables the script owns, read by the engine outside the script's own calls:
-- whatever their metamethods raise goes through the error policy, and the
-- frames go on.
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled: " .. event.errorMessage)
    return true
end)

-- A display object with a "finalize" listener whose look-ups raise.
local rect = display.newRect(10, 10, 10, 10)
rect:addEventListener("finalize", function() print("finalize heard") end)
local remove = rect.removeSelf
setmetatable(rect, { __index = function(t, k) error("lookup of " .. k) end })
remove(rect)

-- A Runtime whose look-ups raise: every dispatch to it reports the error.
Runtime:addEventListener("enterFrame", function(event)
    print("frame " .. event.frame)
    if event.frame == 2 then
        setmetatable(Runtime, { __index = function(t, k) error("lookup of " .. k) end })
    end
end)
