-- Timers whose listener raises an error, in a game that goes on after it.
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled: " .. tostring(event.errorMessage))
    -- The stack is the one where the listener raised the error.
    local line = tostring(event.errorMessage):match("^main%.lua:%d+:")
    print("listener in stack", line ~= nil and tostring(event.stackTrace):find(line, 1, true) ~= nil)
    return true
end)

-- A repeating timer keeps its schedule after one failed firing.
timer.performWithDelay(100, function(event)
    print(string.format("tick %d at %.0f", event.count, event.time))
    if event.count == 2 then
        error("tick failed")
    end
end, 4)

-- A one-shot timer whose listener failed has fired: it cannot be paused and
-- resumed into firing again.
local fired = 0
local once = timer.performWithDelay(50, function()
    fired = fired + 1
    print("once fired " .. fired)
    error("once failed")
end)

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 4 then
        print("pause once " .. timer.pause(once))
    elseif event.frame == 5 then
        print("resume once " .. timer.resume(once))
    end
end)
