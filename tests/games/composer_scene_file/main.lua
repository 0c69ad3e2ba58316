-- A scene built from its scene file, with keyframe animation on one object.
local composer = require("composer")

composer.gotoScene("level1")

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 6 or event.frame == 12 or event.frame == 19 then
        local mover = composer.getScene("level1"):getObjectByTag("moving")
        print(string.format("frame %d mover x %.0f", event.frame, mover.x))
    end
end)

-- Loaded, not shown: its file starts physics.
physics = require("physics")
composer.loadScene("level2")
print("level2 hidden " .. tostring(not composer.getScene("level2").view.isVisible))
