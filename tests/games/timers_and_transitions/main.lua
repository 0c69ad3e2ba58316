-- Timers and transitions on the virtual clock of a headless run: 30 frames a
-- second, frame n at n * 33.333 ms. Values are printed at known frames.
display.setDefault("background", 0, 0, 0)

local function now()
    return string.format("%.0f", system.getTimer())
end

-- A repeating timer: three times, 100 ms apart.
timer.performWithDelay(100, function(event)
    print("repeat " .. event.count .. " at " .. now())
end, 3)

-- A timer paused at frame 2 and resumed at frame 5 fires late by the pause.
local paused = timer.performWithDelay(150, function()
    print("paused timer at " .. now())
end)

-- A cancelled timer never fires.
local cancelled = timer.performWithDelay(50, function()
    print("cancelled timer fired")
end)
timer.cancel(cancelled)

-- A square slides from x = 20 to x = 100 in 300 ms, linearly.
local square = display.newRect(20, 40, 20, 20)
square:setFillColor(1, 0, 0)
transition.to(square, {
    time = 300, x = 100,
    onStart = function() print("slide start at " .. now()) end,
    onComplete = function(target) print("slide done at " .. now() .. " x " .. target.x) end,
})

-- A second square fades in after a delay, with an easing.
local fader = display.newRect(60, 90, 20, 20)
fader:setFillColor(0, 1, 0)
fader.alpha = 0
transition.to(fader, {
    delay = 100, time = 200, alpha = 1, transition = easing.inOutQuad,
    onComplete = function() print("fade done at " .. now()) end,
})

-- A transition cancelled halfway leaves its object where it was.
local stopped = display.newRect(20, 90, 10, 10)
stopped:setFillColor(0, 0, 1)
local handle = transition.to(stopped, { time = 300, y = 10 })

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 2 then
        timer.pause(paused)
    elseif event.frame == 5 then
        timer.resume(paused)
    elseif event.frame == 6 then
        print(string.format("frame 6 slide x %.1f", square.x))
    elseif event.frame == 7 then
        transition.cancel(handle)
        print(string.format("cancelled at y %.1f", stopped.y))
    elseif event.frame == 12 then
        print(string.format("still at y %.1f", stopped.y))
    end
end)
