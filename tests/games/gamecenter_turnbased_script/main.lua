-- A match against the stand-in Ada, whose moves are scripted in
-- gamecenter.json: she asks to quit and to play with Bob while it is the
-- game's turn, changes the match data in her turn, passes the turn back with
-- new data and finally ends the match as its winner. Then a rematch and
-- reminders. Every event is printed in the order it arrives.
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

local steps = {}
local function nextStep()
    local step = table.remove(steps, 1)
    if step then step() end
end

tb.setListener(function(e)
    if e.status == "matchEnded" then
        print("event:", e.status, e.matchID == gc.match)
        nextStep()
    elseif e.status == "requestMatchWithOtherPlayer" then
        local players = {}
        for _, p in ipairs(e.playersToInvite) do players[#players + 1] = p.displayName .. "=" .. p.playerID end
        print("event:", e.status, tostring(e.itIsMyTurn), e.playerName, e.playerID, table.concat(players, " "))
        tb.endTurn({ moves = 0 }, 0, function(t) print("endTurn:", t.status) end)
    elseif e.status == "playerWantsToQuit" then
        print("event:", e.status, e.matchStatus, e.playerName, e.playerID, who(e.currentParticipantID),
            e.itIsMyTurn == nil, #e.activeExchanges, participants(e))
    else
        print("event:", e.status, e.matchStatus, tostring(e.itIsMyTurn), tostring(e.didBecomeActive),
            who(e.currentParticipantID), e.matchData and e.matchData.moves, e.matchData and e.matchData.note,
            participants(e))
        if e.itIsMyTurn then
            tb.endTurn({ moves = e.matchData.moves + 1 }, 0, function(t) print("endTurn:", t.status) end)
        end
    end
end)

steps[#steps + 1] = function()
    tb.deleteAllMatches(function() nextStep() end)
end
steps[#steps + 1] = function()
    tb.newMatch(2, 2, "duel", { "G:1001" }, function(e)
        gc.match = e.matchID
        print("newMatch:", e.status, tostring(e.itIsMyTurn))
    end)
end
steps[#steps + 1] = function()
    tb.listParticipants(function(e) print("final:", participants(e)) end)
    tb.getMatchData(function(e) print("data after the end:", e.status) end)
    tb.getMatchStatus(function(e) print("status:", e.status) nextStep() end)
end
steps[#steps + 1] = function()
    tb.rematch(nil, function(e)
        print("rematch:", e.status, tostring(e.itIsMyTurn), who(e.currentParticipantID), participants(e),
            e.matchData == nil)
        nextStep()
    end)
end
steps[#steps + 1] = function()
    tb.sendReminderToAllParticipants("YOUR_TURN", { "Ada" }, function(e) print("reminder all:", e.status) end)
    tb.sendReminderToParticipantWithId("G:1001", "YOUR_TURN", {}, function(e) print("reminder Ada:", e.status) end)
    tb.sendReminderToParticipantWithId("G:9999", "YOUR_TURN", {}, function(e) print("reminder nobody:", e.status) end)
    tb.sendReminderToParticipantWithId("G:1001", nil, {}, function(e) print("reminder without key:", e.status, e.error) end)
    -- The listener is the second argument: alone, it hears nothing.
    tb.rematch(function(e) print("rematch with one argument:", e.status) end)
    timer.performWithDelay(200, function() print("done") end)
end
nextStep()
