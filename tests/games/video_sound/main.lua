-- A video with sound: its sound plays beside the game's 32 channels, so the
-- game's channels stay free, and neither the game's sound calls (a sound on
-- every channel, audio.stop()) nor an interruption of the game's sound stop
-- or pause it; it goes when the video ends and when the video object goes.
local v = native.newVideo(0, 0, 160, 120)
print("before", audio.usedChannels)

local beep = audio.loadSound("beep.wav")
local frames = 0
Runtime:addEventListener("enterFrame", function()
    frames = frames + 1
    if frames == 30 then
        print("interrupted", v.isPaused, audio.getSessionProperty(audio.ActiveMode))
    end
end)

v:addEventListener("video", function(event)
    print("video", event.phase, audio.usedChannels)
    if event.phase == "ready" then
        v:play()
        print("playing", audio.usedChannels, v.isPaused)
        timer.performWithDelay(250, function()
            v.isMuted = true
            print("muted", v.isMuted, audio.usedChannels)
            v.isMuted = false
            v:pause()
            print("paused", v.isPaused, audio.usedChannels)
            v:play()
            for channel = 1, 32 do
                audio.play(beep, { channel = channel })
            end
            print("sound effects", audio.usedChannels, v.isPaused)
            audio.stop()
            print("stopped", audio.usedChannels, v.isPaused)
        end)
    elseif event.phase == "ended" then
        print("ended after the interruption", frames > 40)
        timer.performWithDelay(1, function()
            print("after end", audio.usedChannels)
            v:play()
            print("again", audio.usedChannels, v.isPaused)
            -- Removed objects go at the end of the frame, their sound with them.
            v:removeSelf()
            timer.performWithDelay(50, function()
                print("removed", audio.usedChannels)
                print("done")
            end)
        end)
    end
end)
v:load("tone.mkv", system.DocumentsDirectory)
