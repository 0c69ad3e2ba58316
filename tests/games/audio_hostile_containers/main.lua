-- Compressed sound files that are not what a sound file is: an HLS playlist
-- named loop.m4a that names itself (it would open itself without end), and
-- an ALAC file at a sample rate of 1 Hz (resampled to the mixer's rate, each
-- frame of it would take gigabytes). Each gives the warning of any file that
-- cannot be decoded, through every call that loads a sound, and the game
-- goes on.
display.setDefault("background", 0, 0, 0)

for _, name in ipairs({ "loop.m4a", "slow.m4a" }) do
	print(name, "loadSound", audio.loadSound(name))
	print(name, "loadStream", audio.loadStream(name))
	print(name, "newEventSound", media.newEventSound(name))
	media.playSound(name)
end

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 5 then
		print("still running")
	end
end)
