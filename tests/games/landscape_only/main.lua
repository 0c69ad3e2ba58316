-- A landscape-only game on a device held upright: the interface turns, so the
-- whole 480 x 320 content shows unstretched, text runs left to right and a
-- touch at a landscape point reaches the object there.
display.setDefault("background", 1, 1, 1)

print("content " .. display.contentWidth .. "x" .. display.contentHeight)
print("pixels " .. display.pixelWidth .. "x" .. display.pixelHeight)
print("orientation " .. system.orientation .. " launch " .. system.launchOrientation)

local circle = display.newCircle(display.contentCenterX, display.contentCenterY, 100)
circle:setFillColor(1, 0, 0)

-- Only a landscape screen reaches x = 440.
local corner = display.newRect(440, 40, 60, 60)
corner:setFillColor(0, 0, 1)
corner:addEventListener("touch", function(event)
    print("corner " .. event.phase .. " " .. event.x .. " " .. event.y)
    if event.phase == "ended" then
        event.target:setFillColor(0, 1, 0)
    end
    return true
end)

local label = display.newText({ text = "L", x = 60, y = 250, font = native.systemFontBold, fontSize = 120 })
label:setFillColor(0, 0, 0)
