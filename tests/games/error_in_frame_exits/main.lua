-- A runtime error in an enterFrame listener with exitOnError: the listener
-- still hears it, then the process ends with a failure status.
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled heard")
    return true
end)
Runtime:addEventListener("enterFrame", function(event)
    print("frame " .. event.frame)
    if event.frame == 1 then
        error("boom in frame")
    end
end)
