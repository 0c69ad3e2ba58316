-- N timers (the first argument; 10,000 when none) made, paused, resumed,
-- paused and cancelled one by one, each in the order they were made, in the
-- first frame, then fired in the frames after; prints the CPU time of each
-- step. The second argument "make" stops after making them.
--   kestro run bench/timer_churn --headless --frames 40 [-- N [make]]
local launchArgs = ...
local args = launchArgs and launchArgs.args or {}
local n = tonumber(args[1]) or 10000
local makeOnly = args[2] == "make"

local function nothing() end

local function measure(what, f)
	collectgarbage("collect")
	local start = os.clock()
	f()
	print(string.format("%-34s %6d: %8.3f s", what, n, os.clock() - start))
end

local handles = {}
measure("make, all due at once", function()
	for i = 1, n do
		handles[i] = timer.performWithDelay(500, nothing)
	end
end)
measure("make, due at 25 times", function()
	for i = 1, n do
		timer.performWithDelay(i * 7919 % 25 * 10, nothing)
	end
end)
if makeOnly then
	return
end
measure("pause", function()
	for i = 1, n do
		timer.pause(handles[i])
	end
end)
measure("resume", function()
	for i = 1, n do
		timer.resume(handles[i])
	end
end)
measure("pause again", function()
	for i = 1, n do
		timer.pause(handles[i])
	end
end)
measure("cancel, paused", function()
	for i = 1, n do
		timer.cancel(handles[i])
	end
end)

local start = os.clock()
local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if frame == 20 then
		print(string.format("%-34s %6d: %8.3f s", "frames 1-20 (firing)", n, os.clock() - start))
	end
end)
