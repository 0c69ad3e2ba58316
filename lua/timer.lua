-- timer: calls a listener once or repeatedly after a delay in milliseconds.
--
-- Pending timers sit in _runlist sorted by decreasing _time, so the last one
-- is the next to fire. The library listens to the Runtime "enterFrame" event
-- only while _runlist is not empty. Times come from system.getTimer when a
-- timer is created, paused or resumed, and from the event's time when timers
-- fire; both read the same clock.

local timer = {}

timer._runlist = {}
timer._pausedTimers = {}
timer.allowIterationsWithinFrame = false
timer._nextTime = nil

-- Repeating timers that fired in the current frame and wait to be put back:
-- entries { library, timer, next time }.
local deferred = {}

-- While a frame step runs: the timer whose listener is being called (tags and
-- the "all" functions reach it too, though it is in no list), and the timers
-- that fired or were made in this step. Those wait in the deferred list until
-- the step ends, whoever puts them back: a timer fires once a frame unless it
-- repeats within the frame, and a listener that makes a timer due at once (or
-- resumes one) cannot keep the step going for ever.
local firing = nil
local heldBack = nil

-- The engine's report of a listener's error, made where it was raised (so
-- its stack shows the listener); the frame's other timers then go on.
-- Without it the error is raised again once the timer is rescheduled.
local reportError = system.__reportError

local function now()
	return system.getTimer()
end

local function checkTimerOrTag(value, functionName)
	local kind = type(value)
	if kind ~= "table" and kind ~= "string" then
		error(functionName .. "(): invalid timerId or tag (table or string expected, got " .. kind .. ")", 3)
	end
	return kind
end

local function removeFromArray(array, value)
	for i = #array, 1, -1 do
		if array[i] == value then
			table.remove(array, i)
			return true
		end
	end
	return false
end

-- Whether the library is registered as "enterFrame" listener.
local listening = false

local function listen(on)
	if on ~= listening then
		listening = on
		if on then
			Runtime:addEventListener("enterFrame", timer)
		else
			Runtime:removeEventListener("enterFrame", timer)
		end
	end
end

-- While repeating timers wait to be put back the library keeps listening, so
-- that they are not lost when a listener's error ends a frame step early.
function timer._updateNextTime()
	local list = timer._runlist
	local n = #list
	if n > 0 then
		listen(true)
		timer._nextTime = list[n]._time
	else
		timer._nextTime = nil
		listen(#deferred > 0)
	end
end

-- Inserts before the first timer due earlier; among equal times the one
-- inserted last sits nearer the end and fires first.
function timer._insert(library, t, time)
	local list = library._runlist
	local index = #list + 1
	for i = 1, #list do
		if list[i]._time < time then
			index = i
			break
		end
	end
	t._time = time
	table.insert(list, index, t)
	t._removed = nil
	library._updateNextTime()
end

function timer._remove(t)
	if not removeFromArray(timer._runlist, t) then
		for i = #deferred, 1, -1 do
			if deferred[i][2] == t then
				table.remove(deferred, i)
				break
			end
		end
	end
	t._removed = true
	timer._updateNextTime()
	return t
end

-- Puts a timer that left _runlist back at time: at once, or at the end of the
-- step when it is held back.
local function putBack(t, time)
	if heldBack and heldBack[t] then
		t._time = time
		t._removed = true
		deferred[#deferred + 1] = { timer, t, time }
		timer._updateNextTime()
	else
		timer._insert(timer, t, time)
	end
end

function timer.performWithDelay(delay, listener, iterations, tag)
	if type(delay) ~= "number" then
		local n = tonumber(delay)
		if n == nil then
			error("timer.performWithDelay(): delay must be a number (got " .. type(delay) .. ")", 2)
		end
		delay = n
	end

	local kind = type(listener)
	if not (kind == "function" or (kind == "table" and type(listener.timer) == "function")) then
		return nil
	end

	if type(iterations) == "string" then
		tag = iterations
	elseif type(tag) ~= "string" then
		tag = ""
	end

	local t = {
		_listener = listener,
		_count = 1,
		_tag = tag,
		_inFrameIterations = timer.allowIterationsWithinFrame,
	}

	if type(iterations) == "number" then
		local repeats = iterations - 1
		if repeats ~= 0 then
			t._delay = delay
			t._iterations = repeats
		end
	end

	if heldBack then
		heldBack[t] = true
	end
	putBack(t, now() + delay)
	return t
end

function timer.cancel(whatToCancel)
	local kind = checkTimerOrTag(whatToCancel, "timer.cancel")
	local paused = timer._pausedTimers

	if kind == "table" then
		local t = whatToCancel
		t._cancelled = true
		t._expired = true
		-- A paused timer never comes up in _runlist again: let it go now.
		removeFromArray(paused, t)
		return t._time - (t._pauseTime or now()), (t._iterations or 0) + 1
	end

	local function mark(t)
		if t._tag == whatToCancel then
			t._cancelled = true
			t._expired = true
		end
	end
	for _, t in ipairs(timer._runlist) do
		mark(t)
	end
	for i = #paused, 1, -1 do
		local t = paused[i]
		if t._tag == whatToCancel then
			mark(t)
			table.remove(paused, i)
		end
	end
	for _, entry in ipairs(deferred) do
		mark(entry[2])
	end
	-- The timer whose listener cancels its own tag is in none of the lists.
	if firing then
		mark(firing)
	end
end

local function pauseTimer(t)
	local paused = timer._pausedTimers
	paused[#paused + 1] = t
	t._pauseTime = now()
	timer._remove(t)
end

function timer.pause(whatToPause, quiet)
	local kind = checkTimerOrTag(whatToPause, "timer.pause")

	if kind == "table" then
		local t = whatToPause
		if t._expired then
			if not quiet then
				print("WARNING: timer.pause( timerId ) cannot pause a timerId that is already expired.")
			end
			return 0
		end
		if t._pauseTime then
			if not quiet then
				print("WARNING: timer.pause( timerId ) ignored because timerId is already paused.")
			end
			return 0
		end
		pauseTimer(t)
		return t._time - t._pauseTime
	end

	local matches = {}
	local function collect(t)
		if t._tag == whatToPause and not t._expired and not t._pauseTime then
			matches[#matches + 1] = t
		end
	end
	for _, t in ipairs(timer._runlist) do
		collect(t)
	end
	if firing then
		collect(firing)
	end
	for _, entry in ipairs(deferred) do
		collect(entry[2])
	end
	for _, t in ipairs(matches) do
		pauseTimer(t)
	end
end

local function resumeTimer(t, index)
	local left = t._time - t._pauseTime
	t._time = now() + left
	t._pauseTime = nil
	if index then
		table.remove(timer._pausedTimers, index)
	else
		removeFromArray(timer._pausedTimers, t)
	end
	-- The step schedules the timer whose listener resumes it, once the
	-- listener returns.
	if t._removed and t ~= firing then
		putBack(t, t._time)
	end
	return left
end

function timer.resume(whatToResume, quiet)
	local kind = checkTimerOrTag(whatToResume, "timer.resume")

	if kind == "table" then
		local t = whatToResume
		if t._expired then
			if not quiet then
				print("WARNING: timer.resume( timerId ) cannot resume a timerId that is already expired.")
			end
			return 0
		end
		if not t._pauseTime then
			if not quiet then
				print("WARNING: timer.resume( timerId ) ignored because timerId was not paused.")
			end
			return 0
		end
		return resumeTimer(t)
	end

	local paused = timer._pausedTimers
	for i = #paused, 1, -1 do
		local t = paused[i]
		if t and t._tag == whatToResume and not t._expired and t._pauseTime then
			resumeTimer(t, i)
		end
	end
end

local function copyArray(array)
	local copy = {}
	for i = 1, #array do
		copy[i] = array[i]
	end
	return copy
end

function timer.pauseAll()
	if firing then
		timer.pause(firing, true)
	end
	local pending = copyArray(timer._runlist)
	for i = #pending, 1, -1 do
		timer.pause(pending[i], true)
	end
	local waiting = copyArray(deferred)
	for i = 1, #waiting do
		timer.pause(waiting[i][2], true)
	end
end

function timer.resumeAll()
	local paused = copyArray(timer._pausedTimers)
	for i = #paused, 1, -1 do
		timer.resume(paused[i], true)
	end
end

function timer.cancelAll()
	for _, t in ipairs(copyArray(timer._runlist)) do
		timer.cancel(t)
	end
	for _, t in ipairs(copyArray(timer._pausedTimers)) do
		timer.cancel(t)
	end
	for _, entry in ipairs(copyArray(deferred)) do
		timer.cancel(entry[2])
	end
	if firing then
		timer.cancel(firing)
	end
end

local function callListener(listener, event)
	if type(listener) == "function" then
		listener(event)
	else
		listener:timer(event)
	end
end

-- A timer that fired for the last time; one that its listener paused is no
-- longer paused, so that it does not stay in _pausedTimers for ever.
local function expire(t)
	t._expired = true
	if t._pauseTime then
		removeFromArray(timer._pausedTimers, t)
	end
end

-- Fires t, then schedules its next firing. A listener that raises still has
-- its timer finished or rescheduled: a repeating timer keeps firing, and one
-- that fired once is done.
local function fire(library, t, timerEvent)
	local iterations = t._iterations
	timerEvent.source = t
	timerEvent.count = t._count
	t._count = t._count + 1
	heldBack[t] = true

	local previous = firing
	firing = t
	local ok, message = true, nil
	if reportError then
		xpcall(function()
			callListener(t._listener, timerEvent)
		end, reportError)
	else
		ok, message = pcall(callListener, t._listener, timerEvent)
	end
	firing = previous

	if iterations == nil then
		expire(t)
	elseif iterations == 0 then
		t._iterations = nil
		t._delay = nil
		expire(t)
	else
		if iterations > 0 then
			t._iterations = iterations - 1
		end
		local time = t._time
		local nextTime = time + t._delay
		t._time = nextTime
		-- A timer that its listener paused or cancelled stays out of the
		-- run list; resume puts a paused one back at its new time.
		if not (t._cancelled or t._pauseTime) then
			-- Firing again within the frame needs time to move on: a delay
			-- too small to change the time would never leave the step.
			if t._inFrameIterations and nextTime > time then
				library._insert(library, t, nextTime)
			else
				deferred[#deferred + 1] = { library, t, nextTime }
				library._updateNextTime()
			end
		end
	end
	return ok, message
end

function timer.enterFrame(library, event)
	-- Entries left over only when a listener raised an error in the previous
	-- frame; they are still live timers and go back into the run list.
	local leftover = deferred
	deferred = {}
	for _, entry in ipairs(leftover) do
		entry[1]._insert(entry[1], entry[2], entry[3])
	end

	local list = library._runlist
	if #list == 0 then
		return
	end

	local time = event.time
	local timerEvent = { name = "timer", time = time }
	local outer = heldBack
	heldBack = {}

	while library._nextTime ~= nil and library._nextTime <= time do
		local t = library._remove(list[#list])
		if not (t._expired or t._cancelled or t._pauseTime) then
			local ok, message = fire(library, t, timerEvent)
			if not ok then
				-- Already reported where it was raised when the engine can;
				-- otherwise the rest of the frame's timers fire in the next frame.
				heldBack = outer
				error(message, 0)
			end
		end
	end
	heldBack = outer

	local waiting = deferred
	deferred = {}
	for _, entry in ipairs(waiting) do
		entry[1]._insert(entry[1], entry[2], entry[3])
	end
	library._updateNextTime()
end

return timer
