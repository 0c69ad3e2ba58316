-- Ada's invitation opens the matchmaker screen as soon as the game listens
-- for real-time events; she never joins, so after the time-out the screen
-- reports "timedOut" and goes (the game's touch gets through again). The
-- matchmaker the game then opens finds nobody and is cancelled with Done.
local gc = require "plugin.gamecenter"
local rt = gc.realtime

-- Without a match these do nothing.
rt.matchPlayers(function() print("unexpected players") end)
rt.sendMessageToAllPlayers({x = 1}, function() print("unexpected send") end)
rt.disconnect()

rt.setMatchmatcherTimeout("soon")
rt.setMatchmatcherTimeout(2.9)
rt.setListener(function(e)
    print("event", e.status, e.error)
    if e.status == "cancelled" then
        os.exit(0)
    end
end)

local touches = 0
Runtime:addEventListener("touch", function(e)
    if e.phase == "ended" then
        touches = touches + 1
        print("game touch", touches)
        rt.invite(3, 3, "Anyone?", 77)
    end
end)
