-- Saves every kind of file the engine writes for a game (preferences, the
-- cloud's key-value store and documents, a picture, a recording, a download)
-- after putting links to a file outside the game's folders at each file's
-- name and at the names a save could use beside it; prints what each name
-- holds afterwards and what the outside file holds.
local lfs = require "lfs"
local iCloud = require "plugin.iCloud"
local server = (...).args[1]

local documents = system.pathForFile("", system.DocumentsDirectory)
local data = documents .. "/.."
local outside = data .. "/../outside.txt"

local function write(path, text)
    local file = assert(io.open(path, "wb"))
    file:write(text)
    file:close()
end

local function read(path, length)
    local file = io.open(path, "rb")
    if not file then
        return nil
    end
    local text = file:read(length or "*a")
    file:close()
    return text
end

local function kind(path)
    return lfs.symlinkattributes(path, "mode")
end

-- Links to the outside file beside the name, and at the name one to the
-- outside file or, where the engine would read it first, one that leads
-- nowhere (to a file that must never appear) or none.
local nowhere = outside .. ".missing"
local function trap(path, atName)
    os.remove(path)
    if atName ~= false then
        lfs.link(atName or outside, path, true)
    end
    for _, ending in ipairs({".tmp", ".new", ".part", ".download"}) do
        lfs.link(outside, path .. ending, true)
    end
end

write(outside, "keep me")

-- The pipe the run found beside the preferences: a save neither waits for a
-- reader nor fails.
print("pipe beside the preferences", system.setPreferences("app", {level = 7}),
    system.getPreference("app", "level", "number"))

local preferences = data .. "/Preferences/defaults"
trap(preferences)
print("linked preferences", system.setPreferences("app", {level = 8}),
    system.getPreference("app", "level", "number"), kind(preferences))

local store = data .. "/iCloud/KeyValueStore"
trap(store, nowhere)
iCloud.set("score", 42)
iCloud.synchronize()
print("linked key-value store", iCloud.get("score"), kind(store))

local steps = {}
local function nextStep()
    table.remove(steps, 1)()
end

steps[#steps + 1] = function()
    local picture = documents .. "/shot.png"
    trap(picture)
    local square = display.newRect(16, 16, 16, 16)
    display.save(square, {filename = "shot.png", baseDir = system.DocumentsDirectory})
    print("linked picture", kind(picture))
    nextStep()
end

steps[#steps + 1] = function()
    local sound = documents .. "/voice.wav"
    trap(sound)
    local recorder = media.newRecording(sound)
    recorder:startRecording()
    timer.performWithDelay(100, function()
        recorder:stopRecording()
        print("linked recording", kind(sound), read(sound, 4))
        nextStep()
    end)
end

steps[#steps + 1] = function()
    iCloud.docInit({onComplete = function()
        local document = data .. "/iCloud/containers/default/Documents/save.txt"
        trap(document)
        iCloud.docWrite({filename = "save.txt", contents = "level 3", onComplete = function(event)
            print("linked document", event.isError, kind(document))
            nextStep()
        end})
    end})
end

steps[#steps + 1] = function()
    -- A download refuses a name that leads out of the game's folders.
    local download = documents .. "/level.json"
    trap(download, false)
    network.download(server .. "/json", "GET", function(event)
        if event.phase == "ended" then
            print("linked download", event.isError, kind(download), read(download))
            nextStep()
        end
    end, "level.json")
end

steps[#steps + 1] = function()
    print("outside", read(outside), read(nowhere))
    os.exit(0)
end

timer.performWithDelay(1, nextStep)
