-- Content inserted into a scroll view and a jump made at once: the jump
-- stays when the scroll size catches up a frame later, a scroll with no time
-- is there (and complete) as soon as it is asked for, the scroll size last
-- asked for is kept, and content dragged sideways past its edge and held
-- still goes back when let go.
display.setDefault("background", 0, 0, 0)
local widget = require("widget")

local scrollView = widget.newScrollView({ left = 0, top = 0, width = 320, height = 240 })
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
    scrollView:scrollTo("bottom", { time = 0, onComplete = function() print("at the bottom") end })
    local _, bottom = scrollView:getContentPosition()
    print("bottom at once " .. bottom)
    scrollView:setScrollWidth(900)
    scrollView:setScrollWidth(400)
end)
timer.performWithDelay(600, function()
    print("scroll width " .. scrollView._view._scrollWidth)
end)
-- Frames 30 to 45: dragged left past the right edge, held still, let go.
timer.performWithDelay(2500, function()
    local x, y = scrollView:getContentPosition()
    print(string.format("after the drag %d %d", x, y))
end)
