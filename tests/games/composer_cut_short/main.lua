-- Scenes that games change while something else is still under way: an
-- overlay hidden while it comes in, shown again or removed while shown, a
-- reload cut short by a change, the current scene loaded again, an overlay
-- that cannot be loaded, scenes removed while the change away from them
-- runs, a change to the scene shown as the overlay, and a scene that goes
-- elsewhere from its "show will". Every scene prints its events with the
-- frame they came in: each "will" is followed by its "did", and a scene's
-- "destroy" comes last.
local composer = require("composer")

frame = 0
local makeScene = require("logged_scene")

-- menu, game, help and gate live in memory; pause is a module of its own.
for _, name in ipairs({ "menu", "game", "help", "gate" }) do
    makeScene(name, composer.newScene(name))
end
-- The gate sends the player on as it is about to show.
composer.getScene("gate"):addEventListener("show", function(event)
    if event.phase == "will" then
        composer.gotoScene("menu", "fade", 100)
    end
end)

local function try(f, ...)
    local ok, message = pcall(f, ...)
    if not ok then
        print("error " .. tostring(message))
    end
end

local steps = {}
steps[1] = function()
    composer.gotoScene("menu")
end
steps[3] = function()
    composer.showOverlay("pause", { effect = "fade", time = 300 })
end
steps[4] = function()
    -- Hidden while it still fades in.
    composer.hideOverlay()
end
steps[6] = function()
    composer.showOverlay("pause")
end
steps[7] = function()
    -- The overlay shown again.
    try(composer.showOverlay, "pause")
    print("overlay " .. tostring(composer.getSceneName("overlay")))
end
steps[9] = function()
    -- The overlay removed while it is shown.
    composer.removeScene("pause")
    print("overlay " .. tostring(composer.getSceneName("overlay")))
end
steps[11] = function()
    composer.gotoScene("menu", { recreate = true })
end
steps[12] = function()
    -- A change while the reload still runs.
    composer.gotoScene("game", "fade", 100)
end
steps[22] = function()
    composer.loadScene("game")
end
steps[23] = function()
    print("game visible " .. tostring(composer.getScene("game").view.isVisible))
    try(composer.showOverlay, "nowhere")
end
steps[26] = function()
    composer.gotoScene("menu", "fade", 200)
end
steps[28] = function()
    -- The scene on its way out removed with the hidden ones.
    composer.removeHidden()
end
steps[40] = function()
    composer.showOverlay("help")
end
steps[41] = function()
    -- A change to the scene shown as the overlay.
    try(composer.gotoScene, "help")
    print("current " .. tostring(composer.getSceneName("current")))
end

steps[44] = function()
    composer.gotoScene("gate", "crossFade", 100)
end

Runtime:addEventListener("enterFrame", function(event)
    frame = event.frame
    local step = steps[event.frame]
    if step then
        print("-- frame " .. event.frame)
        step()
    end
end)
