-- Makes a full-screen scene of one colour that prints its events, its touches
-- and each run of its module, with the frame they came in.
local composer = require("composer")

local colours = { a = { 1, 0, 0 }, b = { 0, 0, 1 }, c = { 0, 1, 0 } }

return function(name)
    runs[name] = (runs[name] or 0) + 1
    print(name .. " module run " .. runs[name])

    local scene = composer.newScene()
    local function say(text)
        print(name .. " " .. text .. " at " .. frame)
    end

    function scene:create(event)
        say("create")
        local back = display.newRect(self.view, 50, 50, 100, 100)
        back:setFillColor(unpack(colours[name]))
        back:addEventListener("touch", function(touch)
            if touch.phase == "began" then
                say("touched")
            end
            return true
        end)
    end
    function scene:show(event)
        say("show " .. event.phase)
    end
    function scene:hide(event)
        say("hide " .. event.phase)
    end
    function scene:destroy()
        say("destroy")
    end
    for _, event in ipairs({ "create", "show", "hide", "destroy" }) do
        scene:addEventListener(event, scene)
    end
    return scene
end
