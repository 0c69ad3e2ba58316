-- A landscape game reports its screen in every scale mode at launch and
-- after each turn of the device, and fills the content with red over a blue
-- background, a green square in its top-left corner.
display.setDefault("background", 0, 0, 1)

local function report(when)
    local d = display
    print(string.format("%s pixels %dx%d content %dx%d actual %gx%g viewable %dx%d origin %g %g scale %.4f %.4f",
        when, d.pixelWidth, d.pixelHeight, d.contentWidth, d.contentHeight, d.actualContentWidth,
        d.actualContentHeight, d.viewableContentWidth, d.viewableContentHeight, d.screenOriginX,
        d.screenOriginY, d.contentScaleX, d.contentScaleY))
    print(string.format("%s safe origin %g %g safe actual %g %g", when, d.safeScreenOriginX,
        d.safeScreenOriginY, d.safeActualContentWidth, d.safeActualContentHeight))
end
report("launch")

local content = display.newRect(display.contentCenterX, display.contentCenterY, display.contentWidth,
    display.contentHeight)
content:setFillColor(1, 0, 0)
local corner = display.newRect(20, 20, 40, 40)
corner:setFillColor(0, 1, 0)

-- The interface has turned by the next frame.
local turned
Runtime:addEventListener("orientation", function(event)
    turned = event.type
end)
Runtime:addEventListener("enterFrame", function()
    if turned then
        report(turned)
        turned = nil
    end
end)

-- The access point sits in the screen's bottom-right corner as it stands.
local gamecenter = require("plugin.gamecenter")
gamecenter.accessPoint.setLocation("bottomTrailing")
print(string.format("access point %g %g %g %g", gamecenter.accessPoint.getCoordinates()))
