-- Sound files whose headers lie: a FLAC claiming 2^36 - 1 frames and a WAV
-- whose data claims 4 GiB (each holds 250 ms), a WAV cut after 200 bytes and
-- an empty file. None sizes a buffer from its header: each loads what it
-- holds and plays to its end, or warns as any undecodable file does.
display.setDefault("background", 0, 0, 0)

local start = system.getTimer()
local function report(name)
	return function(event)
		print(string.format("complete %s completed=%s after=%dms", name, tostring(event.completed),
			math.floor(system.getTimer() - start + 0.5)))
	end
end

local channel = 0
for _, name in ipairs({ "lying.flac", "lying.wav", "cut.wav", "empty.caf" }) do
	local sound = audio.loadSound(name)
	print(name, sound ~= nil, sound and audio.getDuration(sound) <= 260)
	if sound then
		channel = channel + 1
		audio.play(sound, { channel = channel, onComplete = report(name) })
	end
end

local stream = audio.loadStream("lying.flac")
print("stream", stream ~= nil)
audio.play(stream, { channel = 8, onComplete = report("lying.flac stream") })
