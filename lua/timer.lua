-- timer: calls a listener once or repeatedly after a delay in milliseconds.
--
-- Pending timers wait in a binary heap ordered by time, and among equal
-- times the one put in last comes first; paused timers wait in a linked list
-- in the order they were paused. So making, pausing, resuming and cancelling
-- a timer costs O(log n) at most, however many timers wait (a sorted array
-- costs O(n) for each one put in, and games make thousands).
--
-- Scripts still find the two lists as arrays: _runlist, the pending timers
-- sorted by decreasing _time (the last one is the next to fire), and
-- _pausedTimers. Each read makes a fresh copy from the library's own lists,
-- so changing a copy changes no timer; an array assigned to either field
-- takes the place of that list.
--
-- The library listens to the Runtime "enterFrame" event only while timers
-- are pending. Times come from system.getTimer when a timer is created,
-- paused or resumed, and from the event's time when timers fire; both read
-- the same clock.

local timer = {}

timer.allowIterationsWithinFrame = false
timer._nextTime = nil

-- Pending timers: heap entries { timer, time, seq, index }, the entry that
-- fires first at index 1. seq counts insertions, so that the one put in last
-- fires first among equal times.
local heap = {}
local entryOf = {}
local sequence = 0
-- The entries sorted as _runlist shows them, until the heap changes.
local sorted = nil

-- Whether entry a fires before entry b. A time that is not a number (a NaN
-- delay) is never due: it sorts after every other time instead of stopping
-- the timers behind it.
local function before(a, b)
	local ta, tb = a.time, b.time
	if ta < tb then
		return true
	elseif tb < ta then
		return false
	elseif ta == tb then
		return a.seq > b.seq
	elseif ta == ta then
		return true
	elseif tb == tb then
		return false
	end
	return a.seq > b.seq
end

local function place(entry, i)
	heap[i] = entry
	entry.index = i
end

local function siftUp(i)
	local entry = heap[i]
	while i > 1 do
		local parentIndex = (i - i % 2) / 2
		local parent = heap[parentIndex]
		if not before(entry, parent) then
			break
		end
		place(parent, i)
		i = parentIndex
	end
	place(entry, i)
end

local function siftDown(i)
	local n = #heap
	local entry = heap[i]
	while true do
		local child = i * 2
		if child > n then
			break
		end
		if child < n and before(heap[child + 1], heap[child]) then
			child = child + 1
		end
		if not before(heap[child], entry) then
			break
		end
		place(heap[child], i)
		i = child
	end
	place(entry, i)
end

local function heapRemove(entry)
	local i = entry.index
	local n = #heap
	local last = heap[n]
	heap[n] = nil
	entryOf[entry.timer] = nil
	sorted = nil
	if i < n then
		place(last, i)
		if i > 1 and before(last, heap[(i - i % 2) / 2]) then
			siftUp(i)
		else
			siftDown(i)
		end
	end
end

local function heapPush(t, time)
	local previous = entryOf[t]
	if previous then
		heapRemove(previous)
	end
	sequence = sequence + 1
	local entry = { timer = t, time = time, seq = sequence }
	local i = #heap + 1
	heap[i] = entry
	entryOf[t] = entry
	sorted = nil
	siftUp(i)
end

-- Entries in _runlist's order: the next to fire last.
local function sortedEntries()
	if not sorted then
		sorted = {}
		for i = 1, #heap do
			sorted[i] = heap[i]
		end
		table.sort(sorted, function(a, b)
			return before(b, a)
		end)
	end
	return sorted
end

local function runlistCopy()
	local entries = sortedEntries()
	local list = {}
	for i = 1, #entries do
		list[i] = entries[i].timer
	end
	return list
end

-- Paused timers, first paused first.
local pausedFirst, pausedLast = nil, nil
local pausedNext, pausedPrev, isPaused = {}, {}, {}

local function removePaused(t)
	if not isPaused[t] then
		return false
	end
	local previous, following = pausedPrev[t], pausedNext[t]
	if previous then
		pausedNext[previous] = following
	else
		pausedFirst = following
	end
	if following then
		pausedPrev[following] = previous
	else
		pausedLast = previous
	end
	isPaused[t], pausedPrev[t], pausedNext[t] = nil, nil, nil
	return true
end

local function appendPaused(t)
	removePaused(t)
	isPaused[t] = true
	pausedPrev[t] = pausedLast
	if pausedLast then
		pausedNext[pausedLast] = t
	else
		pausedFirst = t
	end
	pausedLast = t
end

local function pausedCopy()
	local list = {}
	local t = pausedFirst
	while t do
		list[#list + 1] = t
		t = pausedNext[t]
	end
	return list
end

-- Repeating timers that fired in the current frame and wait to be put back:
-- entries { library, timer, next time }, false where one was taken out.
local deferred = {}
local deferredAt = {}
local deferredCount = 0

local function defer(library, t, time)
	local i = #deferred + 1
	deferred[i] = { library, t, time }
	deferredAt[t] = i
	deferredCount = deferredCount + 1
end

local function undefer(t)
	local i = deferredAt[t]
	if not i then
		return false
	end
	deferred[i] = false
	deferredAt[t] = nil
	deferredCount = deferredCount - 1
	return true
end

-- Empties the deferred list; gives its entries (with their holes).
local function takeDeferred()
	local entries = deferred
	deferred, deferredAt, deferredCount = {}, {}, 0
	return entries
end

local function putBackAll(entries)
	for i = 1, #entries do
		local entry = entries[i]
		if entry then
			entry[1]._insert(entry[1], entry[2], entry[3])
		end
	end
end

setmetatable(timer, {
	__index = function(_, key)
		if key == "_runlist" then
			return runlistCopy()
		elseif key == "_pausedTimers" then
			return pausedCopy()
		end
		return nil
	end,
	__newindex = function(library, key, value)
		if key == "_runlist" then
			heap, entryOf, sorted = {}, {}, nil
			if type(value) == "table" then
				for i = 1, #value do
					local t = value[i]
					if type(t) == "table" and type(t._time) == "number" then
						heapPush(t, t._time)
					end
				end
			end
			library._updateNextTime()
		elseif key == "_pausedTimers" then
			pausedFirst, pausedLast = nil, nil
			pausedNext, pausedPrev, isPaused = {}, {}, {}
			if type(value) == "table" then
				for i = 1, #value do
					if type(value[i]) == "table" then
						appendPaused(value[i])
					end
				end
			end
		else
			rawset(library, key, value)
		end
	end,
})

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
	local first = heap[1]
	if first then
		listen(true)
		timer._nextTime = first.time
	else
		timer._nextTime = nil
		listen(deferredCount > 0)
	end
end

-- Among equal times the timer inserted last fires first.
function timer._insert(library, t, time)
	t._time = time
	heapPush(t, time)
	t._removed = nil
	library._updateNextTime()
end

function timer._remove(t)
	local entry = entryOf[t]
	if entry then
		heapRemove(entry)
	else
		undefer(t)
	end
	t._removed = true
	timer._updateNextTime()
	return t
end

-- Puts a timer that left the run list back at time: at once, or at the end
-- of the step when it is held back.
local function putBack(t, time)
	if heldBack and heldBack[t] then
		t._time = time
		t._removed = true
		defer(timer, t, time)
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

-- The pending timers, then the paused ones, then the deferred ones, each
-- list copied first.
-- The timers made or put back during the frame's step, in order: a copy, so
-- that what a visit does to the list leaves the walk alone.
local function deferredCopy()
	local waiting = {}
	for i = 1, #deferred do
		if deferred[i] then
			waiting[#waiting + 1] = deferred[i][2]
		end
	end
	return waiting
end

local function eachTimer(visit)
	local pending = {}
	for i = 1, #heap do
		pending[i] = heap[i].timer
	end
	for i = 1, #pending do
		visit(pending[i])
	end
	local paused = pausedCopy()
	for i = 1, #paused do
		visit(paused[i])
	end
	local waiting = deferredCopy()
	for i = 1, #waiting do
		visit(waiting[i])
	end
end

function timer.cancel(whatToCancel)
	local kind = checkTimerOrTag(whatToCancel, "timer.cancel")

	if kind == "table" then
		local t = whatToCancel
		t._cancelled = true
		t._expired = true
		-- A paused timer never comes up in the run list again: let it go now.
		removePaused(t)
		return t._time - (t._pauseTime or now()), (t._iterations or 0) + 1
	end

	eachTimer(function(t)
		if t._tag == whatToCancel then
			t._cancelled = true
			t._expired = true
			removePaused(t)
		end
	end)
	-- The timer whose listener cancels its own tag is in none of the lists.
	if firing and firing._tag == whatToCancel then
		firing._cancelled = true
		firing._expired = true
	end
end

local function pauseTimer(t)
	appendPaused(t)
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

	-- In the order of _runlist, then the firing timer, then the deferred
	-- ones: the order they join _pausedTimers.
	local function matches(t)
		return t._tag == whatToPause and not t._expired and not t._pauseTime
	end
	local pending = {}
	for i = 1, #heap do
		if matches(heap[i].timer) then
			pending[#pending + 1] = heap[i]
		end
	end
	table.sort(pending, function(a, b)
		return before(b, a)
	end)
	local found = {}
	for i = 1, #pending do
		found[i] = pending[i].timer
	end
	if firing and matches(firing) then
		found[#found + 1] = firing
	end
	for i = 1, #deferred do
		local entry = deferred[i]
		if entry and matches(entry[2]) then
			found[#found + 1] = entry[2]
		end
	end
	for i = 1, #found do
		pauseTimer(found[i])
	end
end

local function resumeTimer(t)
	local left = t._time - t._pauseTime
	t._time = now() + left
	t._pauseTime = nil
	removePaused(t)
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

	-- From the last paused to the first.
	local t = pausedLast
	while t do
		local previous = pausedPrev[t]
		if t._tag == whatToResume and not t._expired and t._pauseTime then
			resumeTimer(t)
		end
		t = previous
	end
end

function timer.pauseAll()
	if firing then
		timer.pause(firing, true)
	end
	local pending = runlistCopy()
	for i = #pending, 1, -1 do
		timer.pause(pending[i], true)
	end
	local waiting = deferredCopy()
	for i = 1, #waiting do
		timer.pause(waiting[i], true)
	end
end

function timer.resumeAll()
	local paused = pausedCopy()
	for i = #paused, 1, -1 do
		timer.resume(paused[i], true)
	end
end

function timer.cancelAll()
	eachTimer(timer.cancel)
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
		removePaused(t)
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
				defer(library, t, nextTime)
				library._updateNextTime()
			end
		end
	end
	return ok, message
end

function timer.enterFrame(library, event)
	-- Entries left over only when a listener raised an error in the previous
	-- frame; they are still live timers and go back into the run list.
	putBackAll(takeDeferred())

	if heap[1] == nil then
		return
	end

	local time = event.time
	local timerEvent = { name = "timer", time = time }
	local outer = heldBack
	heldBack = {}

	while library._nextTime ~= nil and library._nextTime <= time do
		local t = library._remove(heap[1].timer)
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

	putBackAll(takeDeferred())
	library._updateNextTime()
end

return timer
