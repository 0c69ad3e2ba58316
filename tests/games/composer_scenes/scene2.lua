-- A blue screen with a green mark near its left edge.
local composer = require("composer")
local scene = composer.newScene()

-- Every event line carries the frame it came in.
local function say(text)
    print(text .. " at " .. _G.frame)
end

function scene:create(event)
    say("scene2 create score " .. tostring(event.params and event.params.score))
    local back = display.newRect(self.view, 50, 50, 100, 100)
    back:setFillColor(0, 0, 1)
    local mark = display.newRect(self.view, 10, 50, 10, 10)
    mark:setFillColor(0, 1, 0)
    back:addEventListener("touch", function(touch)
        if touch.phase == "began" then
            say("scene2 touched")
        end
        return true
    end)
end

function scene:show(event)
    say("scene2 show " .. event.phase .. " score " .. tostring(event.params and event.params.score))
end

function scene:hide(event)
    say("scene2 hide " .. event.phase)
end

function scene:destroy(event)
    say("scene2 destroy")
end

for _, name in ipairs({ "create", "show", "hide", "destroy" }) do
    scene:addEventListener(name, scene)
end
return scene
