-- Touches reach the display object under them, keys reach the Runtime: both
-- fed in by the host as a window system would.
display.setDefault("background", 0, 0, 0)

local button = display.newRect(25, 25, 30, 30)
button:setFillColor(0, 0, 1)

button:addEventListener("touch", function(event)
    print("button " .. event.phase .. " " .. event.x .. " " .. event.y .. " frame " .. frameNumber)
    if event.phase == "began" then
        display.getCurrentStage():setFocus(event.target)
        event.target:setFillColor(0, 1, 0)
    elseif event.phase == "ended" then
        display.getCurrentStage():setFocus(nil)
    end
    return true
end)

-- Touches the button does not take reach the Runtime.
Runtime:addEventListener("touch", function(event)
    print("runtime " .. event.phase .. " " .. event.x .. " " .. event.y)
end)

local tapped = display.newRect(75, 75, 30, 30)
tapped:setFillColor(1, 0, 0)
tapped:addEventListener("tap", function(event)
    print("tap " .. event.numTaps)
    event.target:setFillColor(1, 1, 0)
    return true
end)

Runtime:addEventListener("key", function(event)
    print("key " .. event.keyName .. " " .. event.phase)
end)

frameNumber = 0
Runtime:addEventListener("enterFrame", function(event)
    frameNumber = event.frame
end)
