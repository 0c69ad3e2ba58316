-- A timer that starts its successor with no delay from its own listener, as
-- a game loop driven by timers does: each one fires in a frame of its own.
local steps = 0
local stepsThisFrame = 0

local function step(event)
    steps = steps + 1
    stepsThisFrame = stepsThisFrame + 1
    if steps <= 3 then
        print(string.format("step %d at %.0f", steps, event.time))
    end
    if stepsThisFrame > 100 then
        -- The chain would never leave the frame it started in.
        print("runaway")
        os.exit(1)
    end
    timer.performWithDelay(0, step)
end
timer.performWithDelay(0, step)

Runtime:addEventListener("enterFrame", function(event)
    stepsThisFrame = 0
    if event.frame == 6 then
        print("steps before frame 6: " .. steps)
    end
end)
