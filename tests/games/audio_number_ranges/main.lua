-- Numbers far outside what a channel, source, count or time can be reach
-- every audio function: each gives the answer for "no such channel" (or
-- the nearest time) and nothing overflows.
local beep = audio.loadSound("beep.wav")
local huge = { 2 ^ 31, 2 ^ 32 + 1, -2 ^ 31 - 1, 2 ^ 63, 1e300, -1e300, 1 / 0, -1 / 0, 0 / 0 }

local function row(name, f)
	local results = {}
	for i, n in ipairs(huge) do
		local ok, a, b = pcall(f, n)
		results[i] = ok and tostring(a) .. (b ~= nil and "/" .. tostring(b) or "") or "error"
	end
	print(name, table.concat(results, " "))
end

row("findFreeChannel", function(n) return audio.findFreeChannel(n) end)
row("setVolume", function(n) return audio.setVolume(0.5, { channel = n }) end)
row("getVolume", function(n) return audio.getVolume({ channel = n }) end)
row("setMaxVolume", function(n) return audio.setMaxVolume(0.5, { channel = n }) end)
row("getMinVolume", function(n) return audio.getMinVolume({ channel = n }) end)
row("isChannelActive", function(n) return audio.isChannelActive(n) end)
row("isChannelPlaying", function(n) return audio.isChannelPlaying(n) end)
row("isSourcePaused", function(n) return audio.isSourcePaused(n) end)
row("getSourceFromChannel", function(n) return audio.getSourceFromChannel(n) end)
row("getChannelFromSource", function(n) return audio.getChannelFromSource(n) end)
row("pause", function(n) return audio.pause(n) end)
row("resume", function(n) return audio.resume({ channel = n }) end)
row("rewind", function(n) return audio.rewind(n) end)
row("seek", function(n) return audio.seek(100, n) end)
row("fadeOut", function(n) return audio.fadeOut({ channel = n, time = n }) end)
row("fade", function(n) return audio.fade({ channel = n, time = n, volume = n }) end)
row("play", function(n) return audio.play(beep, { channel = n }) end)

-- Counts and times: the nearest a channel can take, then the channel is
-- stopped.
print("reserveChannels", audio.reserveChannels(2 ^ 40), audio.reserveChannels(-2 ^ 40), audio.reserveChannels(0))
local channel = audio.play(beep, { channel = 7, loops = 2 ^ 31, duration = 2 ^ 40, fadein = 2 ^ 35 })
print("looping", channel, audio.isChannelPlaying(7))
print("stopWithDelay", audio.stopWithDelay(2 ^ 40, { channel = 7 }), audio.stopWithDelay(-2 ^ 40, { channel = 7 }))
print("seek far", audio.seek(2 ^ 40, { channel = 7 }))
print("stopped", audio.stop(7), audio.isChannelActive(7))

local session = pcall(audio.setSessionProperty, 2 ^ 40, 2 ^ 40)
print("session", session, (pcall(audio.getSessionProperty, -2 ^ 40)))

-- The OpenAL library takes the same numbers: a parameter that is no
-- parameter is its own error, the rest go to OpenAL, which checks them.
local source = audio.getSourceFromChannel(1)
print("al", pcall(al.Source, source, al.GAIN, 1e300), pcall(al.Source, source, al.LOOPING, 2 ^ 40),
	pcall(al.Source, 2 ^ 40, al.GAIN, 1), pcall(al.Listener, al.GAIN, -1e300), pcall(al.DopplerFactor, 1e300),
	(pcall(al.Listener, 2 ^ 63, 1)))
