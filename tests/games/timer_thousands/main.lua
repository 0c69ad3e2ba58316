-- Tens of thousands of timers made, paused, resumed and cancelled one by one
-- in a frame, then fired over a few frames: each fires once, in order of its
-- time and, among equal times, the one put in last first; the lists hold
-- what they should.
local fired, inOrder = 0, true
local lastTime, lastPut = -math.huge, math.huge
-- The order in which each timer was put into the pending list.
local put = {}

local function listener(event)
	local t = event.source
	fired = fired + 1
	if t._time < lastTime or (t._time == lastTime and put[t] > lastPut) then
		inOrder = false
	end
	lastTime, lastPut = t._time, put[t]
end

local count = 0
local function putIn(t)
	count = count + 1
	put[t] = count
	return t
end

-- 20,000 timers over 25 times, 20,000 more all due at once.
for i = 1, 20000 do
	putIn(timer.performWithDelay((i * 7919 % 25) * 10, listener))
end
local held = {}
for i = 1, 20000 do
	held[i] = putIn(timer.performWithDelay(300, listener))
end
print("pending " .. #timer._runlist)

for i = 1, 20000 do
	timer.pause(held[i])
end
print("paused " .. #timer._pausedTimers .. ", pending " .. #timer._runlist)

-- Resumed in the order they were paused, half of them cancelled again.
for i = 1, 10000 do
	timer.resume(putIn(held[i]))
end
for i = 1, 10000, 2 do
	timer.cancel(held[i])
end
-- A quarter of the paused ones cancelled where they wait.
for i = 10001, 15000 do
	timer.cancel(held[i])
end
print("paused " .. #timer._pausedTimers .. ", pending " .. #timer._runlist)
local first = timer._pausedTimers[1]
print("first paused is the 15001st: " .. tostring(first == held[15001]))

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 20 then
		print("fired " .. fired .. ", in order " .. tostring(inOrder))
		print("paused " .. #timer._pausedTimers .. ", pending " .. #timer._runlist)
		timer.cancelAll()
		print("after cancelAll: paused " .. #timer._pausedTimers .. ", pending " .. #timer._runlist)
	end
end)
