-- Content locked to landscape right on an upright device: it is drawn turned a
-- quarter clockwise into the portrait screen, never stretched, and touches
-- turn back the same way.
display.setDefault("background", 1, 1, 1)

print("content " .. display.contentWidth .. "x" .. display.contentHeight)
print("launch " .. system.launchOrientation)

local circle = display.newCircle(display.contentCenterX, display.contentCenterY, 100)
circle:setFillColor(1, 0, 0)

-- The content's top-left and top-right corners.
local left = display.newRect(20, 20, 40, 40)
left:setFillColor(0, 1, 0)
local right = display.newRect(460, 20, 40, 40)
right:setFillColor(0, 0, 1)

left:addEventListener("touch", function(event)
    print("left " .. event.phase .. " " .. event.x .. " " .. event.y)
    return true
end)
