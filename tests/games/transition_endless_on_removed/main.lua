-- A "tap to start" text blinks for ever; the menu removes it when the game
-- starts. Its blinking ends with it instead of running every frame after.
local label = display.newText("Tap to start", 60, 60, native.systemFont, 12)
local repeats = 0
transition.blink(label, {time = 100, onRepeat = function()
    repeats = repeats + 1
end})
-- A finite transition of a removed object still completes, as scene
-- changes rely on.
local box = display.newRect(20, 20, 10, 10)
transition.to(box, {time = 500, x = 100, onComplete = function()
    print("box completed")
end})

local seen = {}
Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 6 then
        print("repeating", repeats > 0)
        label:removeSelf()
        box:removeSelf()
    elseif event.frame == 40 then
        seen[40] = repeats
    elseif event.frame == 80 then
        print("repeats stopped", repeats == seen[40])
    end
end)
