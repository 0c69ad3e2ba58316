-- A spinner turning by its theme's steps on the frame clock, stopped and
-- started again where it was.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local spinner = widget.newSpinner({ x = 160, y = 240 })
local view = spinner._view
print("spinner " .. view.width .. "x" .. view.height .. " " .. tostring(view.play == nil))
spinner:start()
timer.performWithDelay(1000, function()
    spinner:stop()
    print("turned " .. tostring(view.rotation > 0) .. " by steps of 30 " .. tostring(view.rotation % 30 == 0))
    local stopped = view.rotation
    timer.performWithDelay(500, function()
        print("still " .. tostring(view.rotation == stopped))
        spinner:start()
        timer.performWithDelay(300, function()
            print("again " .. tostring(view.rotation > stopped))
            spinner:removeSelf()
        end)
    end)
end)
