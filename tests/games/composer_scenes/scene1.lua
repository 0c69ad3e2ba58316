-- A red screen with a white mark near its right edge; it reports touches.
local composer = require("composer")
local scene = composer.newScene()

-- Every event line carries the frame it came in.
local function say(text)
    print(text .. " at " .. _G.frame)
end

function scene:create(event)
    say("scene1 create from " .. tostring(event.params and event.params.from))
    local back = display.newRect(self.view, 50, 50, 100, 100)
    back:setFillColor(1, 0, 0)
    local mark = display.newRect(self.view, 90, 50, 10, 10)
    mark:setFillColor(1, 1, 1)
    back:addEventListener("touch", function(touch)
        if touch.phase == "began" then
            say("scene1 touched")
        end
        return true
    end)
end

function scene:show(event)
    say("scene1 show " .. event.phase)
end

function scene:hide(event)
    say("scene1 hide " .. event.phase)
end

function scene:destroy(event)
    say("scene1 destroy")
end

for _, name in ipairs({ "create", "show", "hide", "destroy" }) do
    scene:addEventListener(name, scene)
end
return scene
