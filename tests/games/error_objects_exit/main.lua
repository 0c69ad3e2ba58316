-- exitOnError ends the run also for an error value that is not a string.
print("before")
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled: " .. event.errorMessage)
    return true
end)
Runtime:addEventListener("enterFrame", function(event)
    print("frame " .. event.frame)
    if event.frame == 1 then
        error({ code = 42 })
    end
end)
