-- Listeners that pause, resume and cancel their own timers, directly and by
-- tag or all at once.
local function at(event)
    return string.format("%.0f", event.time)
end

-- Paused and resumed at once from its own listener: still once a period.
timer.performWithDelay(100, function(event)
    print("steady " .. event.count .. " at " .. at(event))
    if event.count == 1 then
        timer.pause(event.source)
        timer.resume(event.source)
    end
end, 3)

-- A scene's timers cancelled by their tag from one of them.
timer.performWithDelay(100, function(event)
    print("scene tick " .. event.count)
    if event.count == 2 then
        timer.cancel("scene")
    end
end, 0, "scene")

-- A timer that pauses itself on its last firing is done, not left paused.
timer.performWithDelay(50, function(event)
    timer.pause(event.source)
end)

-- A pause button pressed from a timer pauses that timer as well; the game
-- resumes everything later and the timer keeps the time it had left.
timer.performWithDelay(240, function(event)
    print("pauser " .. event.count .. " at " .. at(event))
    if event.count == 1 then
        timer.pauseAll()
    end
end, 2)

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 4 then
        print("paused timers " .. #timer._pausedTimers)
    elseif event.frame == 12 then
        print("resume all at " .. at(event))
        timer.resumeAll()
    end
end)
