-- AAC (.m4a, .aac) and IMA4 (.caf) sounds load, stream and play to their
-- end through the audio and media libraries; each completion prints with
-- the time it came on the run's clock. Files that are not sounds at all give
-- the same warning whatever their kind.
display.setDefault("background", 0, 0, 0)

local start = system.getTimer()
local function after()
	return math.floor(system.getTimer() - start + 0.5)
end

local function report(name)
	return function(event)
		print(string.format("complete %s completed=%s after=%dms", name, tostring(event.completed), after()))
	end
end

local m4a = audio.loadSound("tone.m4a")
local aac = audio.loadSound("tone.aac")
local caf = audio.loadSound("tone.caf")
local stream = audio.loadStream("tone.m4a", { bufferSize = 4096 })
print("loaded", m4a ~= nil, aac ~= nil, caf ~= nil, stream ~= nil)
-- Each about 250 ms: the encoder adds a few ms of its own.
print("durations", math.floor(audio.getDuration(m4a) / 50 + 0.5) * 50, math.floor(audio.getDuration(caf) / 50 + 0.5) * 50)

audio.play(m4a, { channel = 1, onComplete = report("m4a") })
audio.play(aac, { channel = 2, onComplete = report("aac") })
audio.play(caf, { channel = 3, onComplete = report("caf") })
audio.play(stream, { channel = 4, loops = 1, onComplete = report("m4a stream twice") })

media.playSound("tone.caf", report("media caf"))
media.playEventSound(media.newEventSound("tone.m4a"), report("event m4a"))

for _, name in ipairs({ "bad.wav", "bad.m4a", "bad.caf" }) do
	print(name, audio.loadSound(name))
end
