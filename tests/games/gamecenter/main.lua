-- The game service: sign in, scores, achievements, players and challenges.
local gc = require "plugin.gamecenter"
print("same table:", require("plugin.gamecenter") == gc)
print("showInvite:", gc.showInvite(), "showDefault:", gc.showDefault())

local function expectError(label, f, ...)
    local ok, message = pcall(f, ...)
    print(label .. ":", ok, (tostring(message):gsub("^.-:%d+: ", "")))
end
expectError("loadScores without listener", gc.leaderboards.loadScores, "high", nil)
expectError("loadScores without id", gc.leaderboards.loadScores, nil, function() end)
expectError("submit with a string order", gc.leaderboards.submit, "high", 1, function() end, "yes")
expectError("loadAll without listener", gc.achievements.loadAll)
expectError("friends without listener", gc.player.friends, 5)

local steps = {}
local function nextStep()
    local step = table.remove(steps, 1)
    if step then step() else print("done") end
end

local function printScores(label, e)
    print(label .. ":", e.status, #e.scores)
    local me = gc.player.name()
    for _, s in ipairs(e.scores) do
        local who = s.playerAlias == me and "me" or s.playerAlias
        print(string.format("- %d %s %s %s %s date %s", s.rank, who, tostring(s.value), s.formattedValue,
            s.leaderboardIdentifier, tostring(s.date:match("^%d%d:%d%d %d%d%d%d/%a%a%a/%d+$") ~= nil)))
    end
end

steps[#steps + 1] = function()
    gc.leaderboards.loadScore("high", function(e)
        print("best at start:", e.status, e.score)
        nextStep()
    end)
end

steps[#steps + 1] = function()
    local sent = 0
    local listener = function(e)
        sent = sent + 1
        print("submit:", e.name, e.status)
        if sent == 4 then nextStep() end
    end
    gc.leaderboards.submit("high", 120, listener)
    gc.leaderboards.submit("high", 700.9, listener)
    gc.leaderboards.submit("high", 300, listener, true)
    gc.leaderboards.submit("laps", 42, listener, false)
end

steps[#steps + 1] = function()
    print("loadScores returns:", gc.leaderboards.loadScores("high", function(e)
        printScores("top", e)
        nextStep()
    end, {timeScope = "all"}))
end

steps[#steps + 1] = function()
    gc.leaderboards.loadScores("high", function(e)
        printScores("friends 2..3", e)
        nextStep()
    end, {playerScope = "friends", rangeMin = 2, rangeMax = 2, timeScope = "week"})
end

steps[#steps + 1] = function()
    gc.leaderboards.loadScores("nowhere", function(e)
        print("unknown board:", e.status, e.error)
        nextStep()
    end)
end

steps[#steps + 1] = function()
    gc.leaderboards.loadScore("high", function(e)
        print("best now:", e.status, e.score)
        nextStep()
    end)
end

local function printAchievements(e)
    print("achievements:", e.status, #e.achievements)
    for _, a in ipairs(e.achievements) do
        print(string.format("- %s %s %s %s %s %s %s date %s", a.identifier, a.title, a.achievedDescription,
            a.unachievedDescription, a.status, a.replayable, tostring(a.percentComplete),
            tostring(a.lastReportedDate ~= nil)))
    end
end

steps[#steps + 1] = function()
    gc.achievements.loadAll(function(e)
        printAchievements(e)
        nextStep()
    end)
end

steps[#steps + 1] = function()
    gc.achievements.submit("first_win", 50, true, function(e)
        print("achievement 50:", e.status)
        gc.achievements.submit("first_win", 100, false, {gamecenter = function(self, e)
            print("achievement 100:", e.status)
            nextStep()
        end})
    end)
end

steps[#steps + 1] = function()
    gc.achievements.loadAll(function(e)
        printAchievements(e)
        nextStep()
    end)
end

steps[#steps + 1] = function()
    gc.player.friends(function(e)
        print("friends:", e.status, #e.friends)
        for _, f in ipairs(e.friends) do print("- " .. f.playerID .. " " .. f.displayName) end
        nextStep()
    end)
end

steps[#steps + 1] = function()
    local id, team = gc.player.id()
    print("id:", type(id), type(team), id ~= team, gc.player.name() ~= "")
    gc.player.photo("me", function(e)
        print("photo:", e.status, e.photoName, e.playerID == id)
        local file = io.open(system.pathForFile("me.png", system.DocumentsDirectory), "rb")
        print("photo file:", file and file:read(4):sub(2) or "missing")
        if file then file:close() end
        nextStep()
    end)
end

steps[#steps + 1] = function()
    print("challenges show:", gc.challenges.show())
    gc.challenges.load(function(e)
        print("challenges:", e.status, #e.challenges)
        for _, c in ipairs(e.challenges) do
            local n = 0
            for _ in pairs(c) do n = n + 1 end
            print(string.format("- %s %s %s %s %s fields %d receiver me %s", c.issuingPlayerId, c.issuingPlayerAlias,
                c.state, tostring(c.message), tostring(c.completionDate), n,
                tostring(c.receivingPlayerAlias == gc.player.name())))
        end
        nextStep()
    end)
end

steps[#steps + 1] = function()
    gc.achievements.reset(function(e)
        print("reset:", e.status)
        gc.player.identityVerificationSignature(function(e)
            print("signature:", e.isError, e.status)
            nextStep()
        end)
    end)
end

steps[#steps + 1] = function()
    gc.accessPoint.setLocation("bottomTrailing")
    gc.accessPoint.setActive(true)
    print("access point:", gc.accessPoint.isVisible(), gc.accessPoint.getCoordinates())
    gc.accessPoint.setLocation("middle")
    print("access point still:", gc.accessPoint.getCoordinates())
    print("shows:", gc.leaderboards.show(), gc.achievements.show(), gc.isAvailable())
    nextStep()
end

gc.init(function(e)
    print("init:", e.name, e.type, e.status)
    if e.status == "signed in" then nextStep() end
end)
print("init returned")
