-- A scene whose pictures are made when it is created and shown, as a game's
-- level loads its images once its menu was tapped.
local composer = require("composer")

return function(folder)
    local scene = composer.newScene()
    function scene:create()
        for i = 0, 2 do
            local picture = display.newImageRect(self.view, folder .. "/pic" .. i .. ".png", 20, 20)
            if picture then
                picture.x, picture.y = 40 + i * 30, 40
            else
                print("missing (scene): " .. folder .. "/pic" .. i .. ".png")
            end
        end
    end
    function scene:show(event)
        -- A scene removed while it was still fading out can be shown
        -- again before it was made anew (taps faster than the fades).
        if event.phase == "will" and self.view then
            local picture = display.newImage(self.view, folder .. "/pic1.png", 160, 240)
            if not picture then
                print("missing (scene show): " .. folder .. "/pic1.png")
            end
        end
    end
    scene:addEventListener("create", scene)
    scene:addEventListener("show", scene)
    return scene
end
