-- A sound plays and the game ends itself a few frames later, as many games
-- do from a menu's "quit": the run ends with the game's status and without a
-- word from the sound libraries (a device left open at the end, a missing
-- sound card).
local beep = audio.loadSound("beep.wav")
audio.play(beep, { loops = -1 })
print("playing", audio.isChannelPlaying(1))
local frames = 0
Runtime:addEventListener("enterFrame", function()
    frames = frames + 1
    if frames == 10 then
        print("quitting")
        os.exit(3)
    end
end)
