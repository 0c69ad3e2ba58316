-- A turn deadline kept across runs: the first run gives Ada a turn of 30 s,
-- which she lets pass; a later run over the same data folder, once the
-- deadline is over, hears that her time ran out and the turn came back.
local gc = require "plugin.gamecenter"
local tb = gc.turnbased

local function who(id)
    return id == gc.player.id() and "me" or id
end

tb.setListener(function(e)
    local out = {}
    for _, p in ipairs(e.participants or {}) do out[#out + 1] = who(p.playerID) .. ":" .. p.playerOutcome end
    print("event:", e.status, tostring(e.itIsMyTurn), table.concat(out, " "))
end)

tb.listMatches(function(e)
    if e.matches then
        print("kept:", #e.matches, who(e.matches[1].currentParticipantID))
        return
    end
    tb.newMatch(2, 2, nil, { "G:1001" }, function()
        tb.endTurn({}, 30, function(t) print("waiting for Ada:", t.status) end)
    end)
end)
