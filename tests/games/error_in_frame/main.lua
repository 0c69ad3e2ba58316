-- A runtime error in an enterFrame listener, without exitOnError: the
-- "unhandledError" listener hears it and, by answering true, keeps the game
-- running; the error is still logged.
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled: " .. tostring(event.errorMessage:match("attempt to index[^\n]*")))
    print("has trace: " .. tostring(type(event.stackTrace) == "string"))
    return true
end)
local function onFrame(event)
    if event.frame == 2 then
        local missing = nil
        print(missing.field)
    end
    print("frame " .. event.frame)
end
Runtime:addEventListener("enterFrame", onFrame)
