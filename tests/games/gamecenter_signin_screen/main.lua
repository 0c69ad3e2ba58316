-- A sign-in that first offers the sign-in screen; a score submitted before
-- the sign-in waits and is sent once the player is signed in.
local gc = require "plugin.gamecenter"
gc.leaderboards.submit("high", 321, function(e) print("submit:", e.status) end)
gc.init({gamecenter = function(self, e)
    print("init:", e.type, e.status)
    if e.status == "signed in" then
        print("available:", gc.isAvailable())
        gc.leaderboards.loadScore("high", function(e) print("best:", e.status, e.score) end)
    end
end})
