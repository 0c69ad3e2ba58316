-- Three scenes: scene1 first, a modal overlay over it, then a slide to
-- scene2 that runs to its end, an instant change back, and a second, slower
-- slide that the run stops halfway through.
local composer = require("composer")
display.setDefault("background", 0, 0, 0)

frame = 0
local steps = {}

composer.gotoScene("scene1", { params = { from = "main" } })
print("current " .. tostring(composer.getSceneName("current")))

steps[3] = function()
    composer.showOverlay("scene3", { isModal = true, effect = "fade", time = 100, params = { level = 2 } })
    print("overlay " .. tostring(composer.getSceneName("overlay")))
end
steps[10] = function()
    composer.hideOverlay("fade", 100)
end
steps[16] = function()
    print("overlay after hide " .. tostring(composer.getSceneName("overlay")))
    composer.gotoScene("scene2", { effect = "slideLeft", time = 300, params = { score = 7 } })
end
steps[30] = function()
    print("current " .. composer.getSceneName("current") .. " previous " .. composer.getSceneName("previous"))
    composer.gotoScene("scene1")
end
steps[33] = function()
    composer.gotoScene("scene2", { effect = "slideLeft", time = 600 })
end

Runtime:addEventListener("enterFrame", function(event)
    frame = event.frame
    local step = steps[event.frame]
    if step then
        print("-- frame " .. event.frame)
        step()
    end
    if event.frame == 42 then
        local one, two = composer.getScene("scene1").view, composer.getScene("scene2").view
        print(string.format("midway scene1 x %.1f scene2 x %.1f", one.x, two.x))
    end
end)
