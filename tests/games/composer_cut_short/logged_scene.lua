-- Gives a scene a full-screen backdrop of its colour when it is created and
-- prints its events and touches with the frame they came in.
local colours = { menu = { 1, 0, 0 }, game = { 0, 0, 1 }, pause = { 0, 1, 0 }, help = { 1, 1, 0 }, gate = { 1, 1, 1 } }

return function(name, scene)
    local function say(text)
        print(name .. " " .. text .. " at " .. frame)
    end
    scene:addEventListener("create", function()
        say("create")
        local back = display.newRect(scene.view, 50, 50, 100, 100)
        back:setFillColor(unpack(colours[name]))
        back:addEventListener("touch", function(touch)
            if touch.phase == "began" then
                say("touched")
            end
            return true
        end)
    end)
    scene:addEventListener("show", function(event)
        say("show " .. event.phase)
    end)
    scene:addEventListener("hide", function(event)
        say("hide " .. event.phase)
    end)
    scene:addEventListener("destroy", function()
        say("destroy")
    end)
    return scene
end
