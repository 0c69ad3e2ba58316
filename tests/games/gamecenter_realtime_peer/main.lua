-- One of two instances of the game in a real-time match: each finds the
-- other through the matchmaker, sends ten messages reliably to all players
-- and, once it has the other's ten, one unreliably to the other player.
-- With the other's ten and its unreliable one, each sends "done"; Bo leaves
-- the match once he has sent and received "done", Ada ends when she sees him
-- disconnect. What each received is printed at the end, by kind.
local gc = require "plugin.gamecenter"
local rt = gc.realtime
local me = gc.player.name()
local other = me == "Bo" and "G:1001" or "G:1000"

local kinds = {"found", "state", "players", "remaining", "photo", "received", "unreliable", "done", "rematch", "problem"}
local notes = {}
local function note(kind, ...)
    local parts = {kind}
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    notes[kind] = notes[kind] or {}
    table.insert(notes[kind], table.concat(parts, "\t"))
end
local function finish()
    for _, kind in ipairs(kinds) do
        for _, line in ipairs(notes[kind] or {}) do print(line) end
    end
    os.exit(0)
end
local function check(e)
    if e.status ~= "dataSent" then note("problem", "send", e.status, e.error) end
end

local received, gotUnreliable, sentDone, gotDone = 0, false, false, false
local function leave()
    if me == "Bo" and sentDone and gotDone then
        rt.disconnect()
        rt.rematch(function(r)
            note("rematch", r.status, r.error)
            finish()
        end)
    end
end
local function maybeDone()
    if received == 10 and gotUnreliable and not sentDone then
        sentDone = true
        rt.sendMessageToAllPlayers({done = true}, check)
        leave()
    end
end

rt.setListener(function(e)
    if e.status == "didFindMatch" then
        note("found")
        rt.matchPlayers(function(p)
            note("players", #p.players, p.players[1].displayName, p.players[1].playerID)
        end)
        rt.remainingPlayers(function(r) note("remaining", r.status, r.players) end)
        rt.getMatchPlayerPhotos(function(p) note("photo", p.status, p.playerID, p.photoName) end)
        -- An ID of no recent player: sent to nobody.
        rt.sendMessageToPlayers({ghost = true}, {"G:9999"}, check)
        for i = 1, 10 do
            rt.sendMessageToAllPlayers({n = i, from = me, text = "message " .. i}, check, i % 2 == 0 or nil)
        end
    elseif e.status == "didReceiveData" and e.data.done then
        note("done", e.dataSender.displayName)
        gotDone = true
        leave()
    elseif e.status == "didReceiveData" then
        received = received + 1
        note("received", e.data.n, e.data.from, e.data.text, e.dataSender.displayName, e.dataSender.playerID)
        if received == 10 then
            rt.sendMessageToPlayers({udp = me}, {other}, check, false)
            maybeDone()
        end
    elseif e.status == "didReceiveDataForRecipient" then
        note("unreliable", e.data.udp, e.dataSender.displayName, e.dataRecipient.displayName)
        gotUnreliable = true
        maybeDone()
    elseif e.status == "didChangeConnectionStateForPlayer" then
        note("state", e.playerState, e.displayName, e.playerID)
        if e.playerState == "disconnected" then
            rt.rematch(function(r)
                note("rematch", r.status, r.error)
                finish()
            end)
        end
    else
        note("problem", e.status, e.error)
    end
end)
rt.invite(2, 2, "Race me", 41)
