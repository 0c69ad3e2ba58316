-- A small yellow panel shown as an overlay over the current scene.
local composer = require("composer")
local scene = composer.newScene()

-- Every event line carries the frame it came in.
local function say(text)
    print(text .. " at " .. _G.frame)
end

local function describe(event)
    return " as " .. tostring(event.sceneName)
        .. " over " .. tostring(event.parent == composer.getScene("scene1") and "scene1" or event.parent)
end

function scene:create(event)
    say("scene3 create level " .. tostring(event.params and event.params.level) .. describe(event))
    local panel = display.newRect(self.view, 50, 50, 40, 40)
    panel:setFillColor(1, 1, 0)
end

function scene:show(event)
    say("scene3 show " .. event.phase .. describe(event))
end

function scene:hide(event)
    say("scene3 hide " .. event.phase .. describe(event))
end

function scene:destroy(event)
    say("scene3 destroy")
end

for _, name in ipairs({ "create", "show", "hide", "destroy" }) do
    scene:addEventListener(name, scene)
end
return scene
