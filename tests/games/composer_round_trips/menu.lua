-- An overlay: a white 160 x 160 panel in the middle of the screen.
local composer = require("composer")

print("menu module")
local scene = composer.newScene()
function scene:create()
    print("menu create")
    local panel = display.newRect(self.view, 160, 240, 160, 160)
    panel:setFillColor(1, 1, 1)
end
function scene:show(event)
    observe("menu show " .. event.phase)
end
function scene:hide(event)
    observe("menu hide " .. event.phase)
end
function scene:destroy()
    print("menu destroy")
end
for _, kind in ipairs({ "create", "show", "hide", "destroy" }) do
    scene:addEventListener(kind, scene)
end
return scene
