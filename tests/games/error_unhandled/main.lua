-- An error in enterFrame that the "unhandledError" listener does not take
-- (it answers false): the error is shown to the user, which suspends the
-- game behind its alert; the run still ends at its frames, with status 1.
Runtime:addEventListener("unhandledError", function(event)
    print("heard, not handled")
    return false
end)
Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 2 then
        error("not handled")
    end
    print("frame " .. event.frame)
end)
