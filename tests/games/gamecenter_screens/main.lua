-- The service's screens: each covers the game until its Done is touched;
-- the matchmaker's Done cancels, the leaderboards' Done finishes, the
-- achievements' Done (here Escape) says nothing. Touches reach the game
-- again after.
local gc = require "plugin.gamecenter"
local gameTouches = 0
Runtime:addEventListener("touch", function(e)
    if e.phase == "began" then
        gameTouches = gameTouches + 1
        print("game touch", gameTouches)
    end
end)
local function invited(e)
    print("invite:", e.name, e.status)
    if e.status == "cancelled" then
        print("show:", gc.leaderboards.show())
    elseif e.status == "finish" then
        print("show:", gc.achievements.show())
    end
end
gc.init({gamecenter = function(self, e)
    print("init:", e.status)
    if e.status == "signed in" then
        gc.multiplayer.invite(2, 2, "play", true, invited)
    end
end})
