-- A full-screen scene named side that prints where its view stands at each
-- show phase and once it has gone.
local composer = require("composer")

return function(side)
    local scene = composer.newScene()

    function scene:create()
        display.newRect(self.view, 50, 50, 100, 100)
    end

    function scene:show(event)
        local v = self.view
        print(string.format("%s %s %s x %.3g y %.3g alpha %.3g scale %.3g %.3g rotation %.3g", effect, side,
            event.phase, v.x, v.y, v.alpha, v.xScale, v.yScale, v.rotation))
    end
    scene:addEventListener("create", scene)
    scene:addEventListener("show", scene)

    -- Where the outgoing view was left, hidden.
    function scene:hide(event)
        if event.phase == "did" then
            local v = self.view
            print(string.format("%s %s out x %.3g y %.3g alpha %.3g scale %.3g %.3g rotation %.3g visible %s",
                effect, side, v.x, v.y, v.alpha, v.xScale, v.yScale, v.rotation, tostring(v.isVisible)))
        end
    end
    scene:addEventListener("hide", scene)
    return scene
end
