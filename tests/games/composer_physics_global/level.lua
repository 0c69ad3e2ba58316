local composer = require("composer")
local scene = composer.newScene()

local crate

function scene:create(event)
    local floor = display.newRect(self.view, 50, 95, 100, 10)
    physics.addBody(floor, "static")
    crate = display.newRect(self.view, 50, 20, 10, 10)
    crate:setFillColor(1, 0, 0)
    physics.addBody(crate, "dynamic")
    print("bodies", floor.bodyType, crate.bodyType)
end

local frames = 0
Runtime:addEventListener("enterFrame", function()
    frames = frames + 1
    if frames == 5 then
        print("falling", crate.y > 20)
    elseif frames == 60 then
        print("resting", crate.y > 80 and crate.y < 90)
    end
end)

scene:addEventListener("create", scene)
return scene
