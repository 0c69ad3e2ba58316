-- Short sounds streamed with loops rewind their decoder at each end: each
-- plays all its loops and completes once, then plays again looping for good
-- until it is stopped.
display.setDefault("background", 0, 0, 0)

local start = system.getTimer()
local function after()
	return math.floor((system.getTimer() - start) / 100 + 0.5) * 100
end

for i, name in ipairs({ "alac.m4a", "pcm.mov" }) do
	local stream = audio.loadStream(name, { bufferSize = 1024 })
	print(name, stream ~= nil)
	audio.play(stream, {
		channel = i,
		loops = 2,
		onComplete = function(event)
			print(string.format("%s completed=%s after about %dms", name, tostring(event.completed), after()))
			audio.play(stream, { channel = i, loops = -1 })
		end,
	})
end

timer.performWithDelay(1500, function()
	print("playing", audio.isChannelPlaying(1), audio.isChannelPlaying(2))
	audio.stop()
	print("stopped", audio.isChannelPlaying(1), audio.isChannelPlaying(2))
end)
