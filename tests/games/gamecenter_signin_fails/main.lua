-- A player who cannot sign in: the sign-in reports it, a score waits
-- unsent, and services that need the player report that the game service
-- cannot be reached. init without a listener is accepted; the next init's
-- listener gets the events.
local gc = require "plugin.gamecenter"
gc.init()
gc.init(function(e)
    print("init:", e.type, e.status, e.error)
    if e.status == "could not login" then
        print("available:", gc.isAvailable())
        gc.leaderboards.submit("high", 5, function(e) print("submit:", e.status) end)
        gc.challenges.load(function(e) print("challenges:", e.status) end)
        gc.achievements.loadAll(function(e) print("achievements:", e.status, e.error ~= nil) end)
        gc.achievements.submit("first", 30, false, function(e) print("achievement:", e.status, e.error ~= nil) end)
    end
end)
