-- The full-screen player: closed by its close box (with controls), by
-- Escape, and played to its end with a table listener; each closing gives
-- one "completion", and the game runs on meanwhile. The first video has
-- sound.
local docs = system.DocumentsDirectory
local frames = 0
local completions = 0
-- The game's own sound pauses while a full-screen video shows (the video's
-- sound plays on) and plays again once it is gone.
audio.play(audio.loadSound("beep.wav"), { channel = 1, loops = -1 })
Runtime:addEventListener("enterFrame", function()
    frames = frames + 1
    if frames == 3 then
        print("game sound during the video", audio.isChannelPaused(1))
    end
end)
Runtime:addEventListener("touch", function(event)
    if event.phase == "began" then
        print("game touch", event.x, event.y)
    end
end)
Runtime:addEventListener("key", function(event)
    print("game key", event.keyName, event.phase)
end)

local function ended(self, event)
    completions = completions + 1
    print("played out", event.name, frames > 30)
    print("completions", completions)
end

media.playVideo("long.mkv", docs, true, function(event)
    completions = completions + 1
    print("closed by touch", event.name, frames > 3)
    print("game sound after the video", audio.isChannelPlaying(1))
    media.playVideo("long.mkv", docs, false, function(event)
        completions = completions + 1
        print("closed by escape", event.name)
        media.playVideo("clip.mkv", docs, false, { completion = ended })
    end)
end)
print("playing", frames)
