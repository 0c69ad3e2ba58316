-- A two-player turn-based match with the stand-in player Ada: three turns
-- each, then the game ends the match; a second match that the game leaves
-- in its turn, which Ada then wins alone. Every event is printed in order.
local gc = require "plugin.gamecenter"
local tb = gc.turnbased
print("same functions:", gc.multiplayer.endTurn == nil, type(tb.endTurn), type(gc.multiplayer.endTurn))

local steps = {}
local function nextStep()
    local step = table.remove(steps, 1)
    if step then step() else print("done") end
end

local function who(id)
    return id == gc.player.id() and "me" or id
end

local function participants(e)
    local out = {}
    for _, p in ipairs(e.participants or {}) do
        local name = who(p.playerID) == "me" and "me" or p.displayName
        out[#out + 1] = who(p.playerID) .. "=" .. name .. ":" .. p.playerOutcome
    end
    return table.concat(out, " ")
end

local moves = 0
local onTurn

tb.setListener(function(e)
    if e.status == "matchEnded" then
        print("turn event:", e.status, e.matchID:sub(1, 2))
        nextStep()
        return
    end
    print("turn event:", e.status, e.matchStatus, tostring(e.itIsMyTurn), who(e.currentParticipantID),
        e.matchData and e.matchData.moves, participants(e))
    if e.status == "receivedTurnEventForMatch" and e.itIsMyTurn then onTurn() end
end)

steps[#steps + 1] = function()
    tb.deleteAllMatches(function(e) print("cleared:", tostring(e.isError)) nextStep() end)
end
steps[#steps + 1] = function()
    tb.getMatchStatus(function(e) print("status without a match:", e.status) nextStep() end)
end
steps[#steps + 1] = function()
    tb.newMatch(2, 2, "play with me", { "G:1001", "G:9999" }, function(e)
        print("newMatch:", e.status, tostring(e.itIsMyTurn), e.matchID:sub(1, 2), type(e.creationDate))
        nextStep()
    end)
end
steps[#steps + 1] = function()
    tb.listParticipants(function(e) print("participants:", e.status, who(e.currentParticipantID), participants(e)) nextStep() end)
end
steps[#steps + 1] = function()
    tb.updateData({ moves = 0, board = { "x" } }, function(e) print("updateData:", e.status) nextStep() end)
end
steps[#steps + 1] = function()
    tb.updateData({ blob = string.rep("a", 70000) }, function(e) print("too large:", e.status, e.error) nextStep() end)
end
steps[#steps + 1] = function()
    tb.getMatchData(function(e) print("getMatchData:", e.status, e.data.moves, e.data.board["1"], who(e.currentParticipantID)) nextStep() end)
end
steps[#steps + 1] = function()
    -- The game moves on each of its turns; Ada passes the turn back.
    onTurn = function()
        if moves == 3 then
            onTurn = function() end
            tb.setMatchOutcome("won", gc.player.id(), function(o)
                print("setMatchOutcome:", o.status)
                tb.endMatch({ moves = moves, winner = "me" }, function(m)
                    print("endMatch:", m.status)
                    tb.getMatchStatus(function(s) print("status:", s.status) nextStep() end)
                end)
            end)
            return
        end
        moves = moves + 1
        tb.endTurn({ moves = moves }, 3600.9, function(t) print("endTurn:", t.status, moves) end)
        tb.isItMyTurn(function(n) print("isItMyTurn:", n.status, n.playerID, n.displayName) end)
    end
    tb.isItMyTurn(function(e) print("isItMyTurn:", e.status) onTurn() end)
end
steps[#steps + 1] = function()
    tb.listParticipants(function(e) print("final:", participants(e)) nextStep() end)
end
steps[#steps + 1] = function()
    tb.endTurn({}, 0, function(e) print("endTurn after the end:", e.status, e.error) nextStep() end)
end
-- A second match the game leaves in its turn: Ada is left alone and wins.
steps[#steps + 1] = function()
    tb.newMatch(2, 2, nil, nil, function(e)
        print("second match:", e.status)
        tb.quitOutOfTurn("quit", function(q) print("quitOutOfTurn in turn:", q.status, q.error) end)
        tb.quitInTurn("lost", 60, { moves = 0 }, function(q) print("quitInTurn:", q.status) end)
    end)
end
steps[#steps + 1] = function()
    tb.listMatches(function(e)
        print("listMatches:", tostring(e.isError), #e.matches)
        for _, m in ipairs(e.matches) do
            print("-", m.matchData and m.matchData.moves, participants(m), m.creationDate:match("^%d%d:%d%d %d%d%d%d/%a%a%a/%d+$") ~= nil)
        end
        nextStep()
    end)
end
steps[#steps + 1] = function()
    tb.deleteMatch(function(e)
        print("deleteMatch:", e.status)
        tb.listMatches(function(l) print("left:", #l.matches) nextStep() end)
    end)
end
steps[#steps + 1] = function()
    tb.startMatchWithId("M:none", function(e) print("startMatchWithId unknown:", e.status, e.error) nextStep() end)
end
nextStep()
