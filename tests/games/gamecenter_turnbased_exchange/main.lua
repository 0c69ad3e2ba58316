-- A three-player match with the stand-ins Ada and Bob. While it is the
-- game's turn Ada proposes an exchange to Bob, who answers it (the game,
-- whose turn it is, gets the replies), then one to everyone, which she
-- cancels. The game ends its turn with a time-out of 1 s; Ada lets it pass,
-- so the turn moves on to Bob, who hands it back with 2 s. The game lets
-- that pass too: Bob is left alone and wins.
local gc = require "plugin.gamecenter"
local tb = gc.turnbased
local started = system.getTimer()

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

local function exchanges(e)
    local out = {}
    for _, x in ipairs(e.activeExchanges) do
        local data = x.data or {}
        out[#out + 1] = x.displayName .. "/" .. x.playerID .. "/" .. x.message .. "/" .. tostring(data.gold) .. "/" ..
            tostring(data.items and data.items[2]) .. "/" .. tostring(data.urgent)
    end
    return #e.activeExchanges .. " " .. table.concat(out, " ")
end

local function seconds()
    return math.floor((system.getTimer() - started) / 1000)
end

tb.setListener(function(e)
    if e.status == "matchEnded" then
        print("event:", e.status, seconds())
        tb.listParticipants(function(p) print("final:", participants(p)) end)
        return
    end
    print("event:", e.status, tostring(e.itIsMyTurn), who(e.currentParticipantID), e.playerName == gc.player.name(),
        exchanges(e), participants(e))
    if e.status == "exchangeCancellation" then
        tb.endTurn({ round = 1 }, 1, function(t) print("endTurn:", t.status, seconds()) end)
    elseif e.status == "receivedTurnEventForMatch" then
        print("at:", seconds())
    end
end)

tb.deleteAllMatches(function()
    tb.newMatch(3, 3, nil, { "G:1001", "G:1002" }, function(e) print("newMatch:", e.status) end)
end)
