-- Content inserted into a scroll view and a jump made at once: the jump
-- stays when the scroll size catches up a frame later, and a scroll with no
-- time is there (and complete) as soon as it is asked for.
display.setDefault("background", 0, 0, 0)
local widget = require("widget")

local scrollView = widget.newScrollView({ left = 0, top = 0, width = 320, height = 240,
    horizontalScrollDisabled = true })
scrollView:insert(display.newRect(160, 500, 300, 1000))
scrollView:scrollToPosition({ y = -200, time = 0, onComplete = function() print("jumped") end })
local _, y = scrollView:getContentPosition()
print("at once " .. y)
timer.performWithDelay(200, function()
    local _, later = scrollView:getContentPosition()
    print("later " .. later)
    -- And a jump made while the size is being taken again.
    scrollView:insert(display.newRect(160, 1200, 300, 100))
    scrollView:scrollToPosition({ y = -600, time = 0 })
end)
timer.performWithDelay(400, function()
    local _, later = scrollView:getContentPosition()
    print("after the second insert " .. later)
end)
