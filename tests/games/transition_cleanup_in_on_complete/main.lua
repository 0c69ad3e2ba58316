-- Transitions whose onComplete cleans up: cancelling the object's
-- transitions from there reaches the others, not the one just done.
-- 30 frames a second on the virtual clock.
display.setDefault("background", 0, 0, 0)

-- Fade out, then clean up: the finished fade is not cancelled by the
-- clean-up, while the object's other transition is.
local spark = display.newRect(20, 20, 10, 10)
transition.to(spark, {
    time = 100, alpha = 0,
    onComplete = function(target)
        print("fade done")
        transition.pause(target)
        transition.cancel(target)
        target:removeSelf()
    end,
    onPause = function() print("fade paused") end,
    onCancel = function() print("fade cancelled") end,
})
transition.to(spark, {
    time = 1000, y = 100,
    onPause = function() print("drift paused") end,
    onCancel = function() print("drift cancelled") end,
})

-- A slide whose object is removed halfway with its transitions cancelled
-- first, the careful way: nothing more is called.
local slider = display.newRect(20, 90, 10, 10)
transition.to(slider, {
    time = 300, x = 100,
    onComplete = function() print("slide completed") end,
    onCancel = function() print("slide cancelled") end,
})

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 5 then
        transition.cancel(slider)
        slider:removeSelf()
    elseif event.frame == 20 then
        print("transitions left: " .. #transition._transitionTable)
    end
end)
