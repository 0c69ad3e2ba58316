-- Scene lifetimes: a misspelt effect, a scene whose create fails, a scene
-- removed in the middle of a change, a reload, recycling by hand, on low
-- memory and on every change, variables and diagnostics.
local composer = require("composer")

runs = {}
frame = 0

Runtime:addEventListener("unhandledError", function(event)
    print("unhandled: " .. tostring(event.errorMessage:match("no level data")))
    return true
end)

local function history()
    return "history " .. table.concat(composer.loadedSceneModules, " ")
end

composer.setVariable("lives", 3)
composer.setVariable("lives", nil)
composer.setVariable(nil, 4)
print("lives " .. tostring(composer.getVariable("lives")))

composer.isDebug = true
print("unknown scene " .. tostring(composer.getScene("nowhere")))
composer.removeScene("nowhere")
composer.isDebug = false

composer.gotoScene("a")

local steps = {}
steps[2] = function()
    -- Misspelt: an instant change, after which touches still get through.
    composer.gotoScene("b", { effect = "slideLeftt", time = 400 })
end
steps[5] = function()
    composer.gotoScene("broken", { effect = "fade", time = 100 })
end
steps[6] = function()
    print("current " .. composer.getSceneName("current") .. " overlay blocks " .. tostring(composer._touchOverlay.isHitTestable))
end
steps[8] = function()
    composer.gotoScene("c", { effect = "fade", time = 100 })
end
steps[10] = function()
    -- The outgoing scene goes while it fades out.
    composer.removeScene("b")
end
steps[17] = function()
    print(history() .. " previous " .. tostring(composer.getPrevious()))
    composer.gotoScene("c", { recreate = true })
end
steps[24] = function()
    composer.loadScene("b")
    print(history())
    Runtime:dispatchEvent({ name = "memoryWarning" })
    print("a kept " .. tostring(composer.getScene("a") ~= nil) .. " with view " .. tostring(composer.getScene("a").view ~= nil))
end
steps[26] = function()
    composer.gotoScene("a")
end
steps[28] = function()
    composer.recycleOnSceneChange = true
    composer.gotoScene("b")
end
steps[29] = function()
    composer.recycleOnSceneChange = false
    print(history() .. " c loaded " .. tostring(composer.loadedScenes.c ~= nil))
    composer.gotoScene("a", "crossFade", 0)
end

Runtime:addEventListener("enterFrame", function(event)
    frame = event.frame
    local step = steps[event.frame]
    if step then
        print("-- frame " .. event.frame)
        step()
    end
end)
