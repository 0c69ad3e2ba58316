local composer = require("composer")
local scene = composer.newScene("folder")
function scene:create()
	print("folder scene objects " .. #self._objects)
end
scene:addEventListener("create", scene)
return scene
