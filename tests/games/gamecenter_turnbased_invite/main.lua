-- The turn-based matchmaker screen. A match against Ada is waiting for her
-- move; the screen lists it under "Play Now", and its "Quit" (touched at
-- 260,114) leaves it, so Ada wins. "Play Now" (80,86) then makes an
-- invite-only match with Bob. A second screen hides the existing matches
-- and asks for three invited players, which cannot be found ("error"); its
-- Done (250,40) cancels.
local gc = require "plugin.gamecenter"
local tb = gc.turnbased

local function who(id)
    return id == gc.player.id() and "me" or id
end

tb.setListener(function(e)
    print("turn event:", e.status)
end)

local function invited(e)
    print("invite:", e.name, e.status, e.error)
    if e.status == "foundMatch" then
        print("found:", tostring(e.itIsMyTurn), e.matchID ~= gc.first, type(e.creationDate))
        tb.listParticipants(function(p)
            local out = {}
            for _, q in ipairs(p.participants) do out[#out + 1] = who(q.playerID) .. ":" .. q.playerOutcome end
            print("participants:", table.concat(out, " "))
            tb.invite(3, 3, nil, false, invited, nil, "inviteOnly")
        end)
    end
end

tb.deleteAllMatches(function()
    tb.newMatch(2, 2, nil, { "G:1001" }, function(e)
        gc.first = e.matchID
        tb.endTurn({}, 0, function(t)
            print("endTurn:", t.status)
            tb.invite(2, 2, "join me", nil, invited, { "G:1002" }, "inviteOnly")
        end)
    end)
end)
