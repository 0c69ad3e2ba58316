-- A scene whose create fails.
local composer = require("composer")
local scene = composer.newScene()

function scene:create()
    print("broken create at " .. frame)
    display.newRect(self.view, 50, 50, 100, 100)
    error("no level data")
end
scene:addEventListener("create", scene)
return scene
