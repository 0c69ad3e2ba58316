-- A video with sound: its sound takes one of the game's sound channels while
-- the picture plays, is muted, paused and resumed with the video, lets the
-- game's own sounds play beside it, and leaves its channel when the video
-- ends and when the video object goes.
local function volume()
    return string.format("%.2f", audio.getVolume({ channel = 1 }))
end

local v = native.newVideo(0, 0, 160, 120)
print("before", audio.usedChannels)

local beep = audio.loadSound("beep.wav")

v:addEventListener("video", function(event)
    print("video", event.phase, audio.usedChannels)
    if event.phase == "ready" then
        v:play()
        print("playing", audio.usedChannels, audio.isChannelPlaying(1), volume())
        timer.performWithDelay(250, function()
            v.isMuted = true
            print("muted", audio.isChannelPlaying(1), volume())
            v.isMuted = false
            print("unmuted", volume())
            v:pause()
            print("paused", audio.isChannelPaused(1), audio.isChannelPlaying(1))
            v:play()
            print("resumed", audio.isChannelPlaying(1))
            if beep then
                audio.play(beep)
            end
            print("sound effect", audio.usedChannels)
        end)
    elseif event.phase == "ended" then
        timer.performWithDelay(1, function()
            print("after end", audio.usedChannels)
            v:play()
            print("again", audio.usedChannels, audio.isChannelPlaying(1))
            -- Removed objects go at the end of the frame, their sound with them.
            v:removeSelf()
            timer.performWithDelay(50, function()
                print("removed", audio.usedChannels, audio.isChannelPaused(1))
                print("done")
            end)
        end)
    end
end)
v:load("tone.mkv", system.DocumentsDirectory)
