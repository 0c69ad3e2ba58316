-- Sounds loaded from the game folder, played with completion listeners; the
-- completions print in the order they happen, with the time they arrived.
display.setDefault("background", 0, 0, 0)

local beep = audio.loadSound("beep.wav")
local music = audio.loadStream("music.ogg")
print("loaded", beep ~= nil, music ~= nil)
print("durations", audio.getDuration(beep), audio.getDuration(music))
print("missing", audio.loadSound("nothing-here.wav"))

local names = {}
names[beep] = "beep"
names[music] = "music"

local start = system.getTimer()
local function onComplete(event)
	print(string.format("complete %s channel=%d completed=%s phase=%s name=%s after=%dms",
		names[event.handle] or "?", event.channel, tostring(event.completed), event.phase, event.name,
		math.floor(system.getTimer() - start + 0.5)))
end

local beepChannel, beepSource = audio.play(beep, { channel = 3, onComplete = onComplete })
print("beep on", beepChannel, beepSource > 0)
local musicChannel = audio.play(music, { onComplete = onComplete })
print("music on", musicChannel)

-- A second play on a busy channel replaces the pending listener without
-- calling it.
local looping = audio.play(beep, { channel = 5, loops = -1, onComplete = function()
	print("never called")
end })
audio.play(beep, { channel = 5, loops = -1, onComplete = onComplete })
print("playing", audio.isChannelPlaying(3), audio.isChannelPlaying(5), audio.usedChannels)

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 15 then
		print("stopping 5", audio.stop(5))
	elseif frames == 40 then
		print("free", audio.freeChannels, audio.isChannelActive(musicChannel))
		audio.dispose(beep)
		local ok, message = pcall(audio.dispose, beep)
		print("disposed again", ok, (message:gsub("\n", "")))
	end
end)
