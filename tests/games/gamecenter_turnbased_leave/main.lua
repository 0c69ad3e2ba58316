-- Participants leaving a three-player match: Ada quits out of turn while it
-- is the game's turn; the game ends its turn and the turn passes over her to
-- Bob, who writes the data and quits in his turn. The game, left alone,
-- wins and ends the match.
local gc = require "plugin.gamecenter"
local tb = gc.turnbased

local function who(id)
    return id == gc.player.id() and "me" or id
end

local function participants(e)
    local out = {}
    for _, p in ipairs(e.participants or {}) do
        out[#out + 1] = who(p.playerID) .. ":" .. p.playerOutcome
    end
    return table.concat(out, " ")
end

local turns = 0
tb.setListener(function(e)
    print("event:", e.status, tostring(e.itIsMyTurn), who(e.currentParticipantID), e.matchData and e.matchData.bob,
        participants(e))
    if e.status ~= "receivedTurnEventForMatch" or not e.itIsMyTurn then return end
    turns = turns + 1
    if turns == 1 then
        tb.endTurn({ n = 1 }, 0, function(t) print("endTurn:", t.status) end)
    else
        tb.setMatchOutcome("won", gc.player.id(), function(o)
            tb.endMatch({ n = 2 }, function(m)
                print("endMatch:", m.status)
                tb.listParticipants(function(p) print("final:", participants(p)) end)
            end)
        end)
    end
end)

tb.deleteAllMatches(function()
    tb.newMatch(3, 3, nil, { "G:1001", "G:1002" }, function(e) print("newMatch:", e.status) end)
end)
