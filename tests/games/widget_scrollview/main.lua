-- A scroll view dragged through the view's touches keeps moving by momentum
-- after the finger lifts and settles on the frame clock; scrollTo, the
-- scroll bar, locking, scaling, the mouse wheel and removal within a frame.
display.setDefault("background", 0, 0, 0)

local widget = require("widget")
widget.setMouseEventsEnabled(true)

local frame = 0
Runtime:addEventListener("enterFrame", function() frame = frame + 1 end)

local scrollView
local phases = {}
scrollView = widget.newScrollView({
    left = 0, top = 0, width = 320, height = 240,
    horizontalScrollDisabled = true,
    backgroundColor = { 0.1, 0.1, 0.1 },
    listener = function(event)
        if event.phase and event.phase ~= phases[#phases] then
            phases[#phases + 1] = event.phase
            print("listener " .. event.phase .. (event.direction and (" " .. event.direction) or ""))
        end
        if event.phase == "stopped" then
            local _, y = scrollView:getContentPosition()
            print(string.format("stopped at %.1f on frame %d", y, frame))
        end
        if event.limitReached then
            print("limit " .. event.direction)
        end
    end,
})
-- 100 stripes of 40: content 4000 high, alternating colours.
for i = 1, 100 do
    local stripe = display.newRect(160, (i - 1) * 40 + 20, 320, 40)
    if i % 2 == 0 then stripe:setFillColor(0, 0, 1) else stripe:setFillColor(1, 0, 0) end
    scrollView:insert(stripe)
end

timer.performWithDelay(40, function()
    local view = scrollView:getView()
    print("scroll height " .. view._scrollHeight .. " bar " .. tostring(view._scrollBar ~= nil))
end)

-- Released at frame 6; afterwards the content coasts. Its position is
-- printed on a few frames.
local watched = { [6] = true, [7] = true, [10] = true, [20] = true, [190] = "wheel", [191] = "wheel clamped" }
Runtime:addEventListener("enterFrame", function()
    if watched[frame] == true then
        local _, y = scrollView:getContentPosition()
        print(string.format("frame %d y %.1f", frame, y))
    elseif watched[frame] then
        local _, y = scrollView:getContentPosition()
        print(string.format("%s %.1f", watched[frame], y))
    end
end)

-- After it settles: scroll to the bottom; the mouse wheel then scrolls up
-- by 100 and down by far too much (seen on frames 190 and 191).
timer.performWithDelay(6000, function()
    scrollView:scrollTo("bottom", { time = 200, onComplete = function()
        local _, y = scrollView:getContentPosition()
        print(string.format("bottom %.1f", y))
        scrollView.xScale = 2
    end })
end)
timer.performWithDelay(6400, function()
    print("scale " .. scrollView.xScale)
    scrollView:scrollToPosition({ y = -400, time = 0 })
end)

-- A scroll view filled and removed within one frame leaves nothing behind.
local gone = widget.newScrollView({ left = 0, top = 300, width = 100, height = 100 })
gone:insert(display.newRect(50, 500, 20, 20))
gone:setScrollHeight(800)
gone:removeSelf()

-- Content that fits: no bar, and a drag springs back to the top.
local short
short = widget.newScrollView({ left = 200, top = 300, width = 100, height = 100, backgroundColor = { 0, 1, 0 },
    listener = function(event)
        if event.phase == "stopped" then
            local _, y = short:getContentPosition()
            print(string.format("short stopped at %.1f", y))
        end
    end })
short:insert(display.newRect(50, 20, 100, 40))
timer.performWithDelay(40, function()
    print("short bar " .. tostring(short:getView()._scrollBar ~= nil))
    short:setIsLocked(true)
    short:setIsLocked(false, "vertical")
    print("short locked " .. tostring(short:getView()._isLocked) .. " " .. tostring(short:getView()._isHorizontalScrollingDisabled))
end)
