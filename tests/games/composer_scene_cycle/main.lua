-- A scene file whose objects form cycles loads what it can and names the
-- objects it skipped; the game runs on.
local composer = require("composer")

composer.gotoScene("cycle")

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 3 then
        print("still running")
    end
end)
