-- Event sounds, the background sound with its completion listener, and a
-- half-second recording written to the documents folder; every result
-- prints with the time it arrived on the run's clock.
display.setDefault("background", 0, 0, 0)

local start = system.getTimer()
local function after()
	return math.floor(system.getTimer() - start + 0.5)
end

print("sources", media.PhotoLibrary ~= nil, media.Camera ~= nil, media.hasSource(media.Camera))
print("missing", media.newEventSound("nothing-here.wav"))

local click = media.newEventSound("beep.wav", function(event)
	print(string.format("event sound %s after=%dms", event.name, after()))
end)
print("event sound", type(click))
print("played", media.playEventSound(click) == click)

-- Released while it plays: it still finishes and reports.
media.playEventSound("beep.wav", function(event)
	print(string.format("collected sound %s after=%dms", event.name, after()))
end)
collectgarbage()

media.setSoundVolume(1.5)
print("volume high", media.getSoundVolume())
media.setSoundVolume(-1)
print("volume low", media.getSoundVolume())
media.setSoundVolume(0.5)
print("volume", media.getSoundVolume())

media.playSound("beep.wav", function(event)
	print(string.format("sound %s after=%dms", event.name, after()))
end)

local path = system.pathForFile("take.wav", system.DocumentsDirectory)
local recorder = media.newRecording(path)
print("recorder", recorder:getSampleRate(), recorder:isRecording(), recorder.noSuchMethod)
recorder:setSampleRate(22050)
recorder:startRecording()
print("recording", recorder:isRecording(), recorder:getSampleRate())

-- The size of a WAV file's samples, from its "data" chunk.
local function dataBytes(file)
	local f = io.open(file, "rb")
	if not f then
		return nil
	end
	local bytes = f:read("*a")
	f:close()
	local at = bytes:find("data", 13, true)
	local b1, b2, b3, b4 = bytes:byte(at + 4, at + 7)
	return bytes:sub(1, 4), b1 + b2 * 256 + b3 * 65536 + b4 * 16777216
end

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 31 then
		recorder:stopRecording()
		local kind, size = dataBytes(path)
		print("recorded", recorder:isRecording(), kind, size)
	elseif frames == 32 then
		-- A looping sound never completes; stopping it reports nothing.
		media.playSound("beep.wav", true)
	elseif frames == 46 then
		media.stopSound()
		print("stopped")
	end
end)
