-- The audio session: its category while something records, its active flag,
-- and interruptions (another program taking the sound, the output device
-- going away) that pause what plays until they end.
display.setDefault("background", 0, 0, 0)

local frames = 0
local function state(label)
	print(label, audio.isChannelPlaying(1), audio.isChannelPaused(1), audio.getSessionProperty(audio.ActiveMode))
end

print("category", audio.getSessionProperty(audio.MixMode) == audio.SoloAmbientMixMode)
print("rate", audio.getSessionProperty(1752658802))

local recorder = media.newRecording(system.pathForFile("take.wav", system.DocumentsDirectory))
recorder:startRecording()
print("recording category", audio.getSessionProperty(audio.MixMode) == audio.PlayAndRecordMixMode)
recorder:stopRecording()
print("after recording", audio.getSessionProperty(audio.MixMode) == audio.SoloAmbientMixMode)

local loop = audio.loadSound("beep.wav")
audio.play(loop, { channel = 1, loops = -1 })

-- A short sound that the interruption holds back: it ends only after.
media.playSound("beep.wav", function(event)
	print("sound " .. event.name .. " after the interruption", frames > 10)
end)

Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 1 then
		state("playing")
	elseif frames == 3 then
		state("interrupted")
	elseif frames == 11 then
		state("resumed")
	elseif frames == 21 then
		state("device removed")
	elseif frames == 26 then
		state("device added")
		audio.stop(1)
	end
end)
