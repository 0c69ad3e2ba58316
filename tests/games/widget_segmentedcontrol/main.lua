-- A segmented control: the segment under a touch becomes active and
-- onPress reports it; setActiveSegment from the script.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local control = widget.newSegmentedControl({ left = 10, top = 100, segments = { "One", "Two", "Three", "Four", "Five" },
    segmentWidth = 60, defaultSegment = 3,
    onPress = function(event)
        local t = event.target
        print("pressed " .. t.segmentNumber .. " " .. t.segmentLabel .. " " .. t:getActiveSegment())
    end })
print("start " .. control.segmentNumber .. " " .. control.segmentLabel)
print("highlight at divider 2 " .. tostring(control._segmentOver.x == control._segmentDividers[2].x))
control:setActiveSegment(5)
print("set " .. control:getActiveSegment() .. " " .. control.segmentLabel)
