-- transition: animates numeric fields of any table (display objects in
-- practice) from their current values to target values over a time, with an
-- easing function, delay, repetition, looping, tags, pause, resume, cancel and
-- listener callbacks. All animation runs in one Runtime "enterFrame" listener
-- that the library keeps while it has tweens.

local Library = require("KestroLibrary")

local transition = Library:new({ name = "transition", publisherId = "org.kestro", version = 2 })

transition._transitionTable = {}
transition._enterFrameTweens = transition._transitionTable
transition._sequenceTable = {}
transition._prevSuspendTime = 0
transition._hasEventListener = false
transition.debugEnabled = false
transition.ignoreEmptyReference = false

local function set(keys)
	local result = {}
	for _, key in ipairs(keys) do
		result[key] = true
	end
	return result
end

transition._reservedProperties = set({
	"time", "delay", "delta", "iterations", "tag", "transition",
	"onComplete", "onPause", "onResume", "onCancel", "onRepeat", "onStart",
})

transition._numberKeys = set({
	"x", "y", "xScale", "yScale", "rotation", "width", "height", "alpha",
	"xReference", "yReference", "maskX", "maskY", "maskScaleX", "maskScaleY", "maskRotation", "delta",
})

local listenerNames = { "onStart", "onComplete", "onPause", "onResume", "onCancel", "onRepeat" }

-- True while a frame step runs: new tweens then join the array being stepped.
local stepping = false

local function now()
	return system.getTimer()
end

local function debugError(message)
	if transition.debugEnabled then
		error("Transition 2.0: " .. message, 3)
	end
end

local function isNaN(value)
	return type(value) == "number" and value ~= value
end

local function callListener(tween, name)
	local listener = tween["_" .. name]
	if listener then
		Runtime.callListener(listener, name, tween._target)
	end
end

-- Every live tween. During a frame step these are the array being stepped and
-- the tweens added while no stepped array could take them.
local function liveTweens()
	local live = {}
	local stepped = transition._enterFrameTweens
	for i = 1, #stepped do
		local tween = stepped[i]
		-- Finished in the step now running: already gone for the caller.
		if not tween._removeFromStep then
			live[#live + 1] = tween
		end
	end
	local pending = transition._transitionTable
	if pending ~= stepped then
		for i = 1, #pending do
			live[#live + 1] = pending[i]
		end
	end
	return live
end

------------------------------------------------------------------------------
-- Set-up and adding
------------------------------------------------------------------------------

function transition._initTween(tween, params)
	local onStart = tween._onStart
	if onStart then
		tween._onStart = nil
		Runtime.callListener(onStart, "onStart", tween._target)
	end

	local target = tween._target
	local delta = params.delta
	local reserved = transition._reservedProperties
	local numberKeys = transition._numberKeys
	local keysStart, keysFinish = {}, {}

	for key, value in pairs(params) do
		if not reserved[key] then
			local current = target[key]
			if current then
				local finish = value
				if delta then
					finish = current + value
				end
				if numberKeys[key] and isNaN(finish) then
					local message = "ERROR: Invalid number argument provided. Attempt to set property " .. key .. " to NaN."
					print(message)
					assert(false, message)
				end
				keysStart[key] = current
				keysFinish[key] = finish
			end
		end
	end

	tween._keysStart = keysStart
	tween._keysFinish = keysFinish
end

function transition._addTween(tween)
	if not transition._hasEventListener then
		Runtime:addEventListener("enterFrame", transition)
		transition._hasEventListener = true
	end
	tween._instantiatedByTransLib = true
	local array = stepping and transition._enterFrameTweens or transition._transitionTable
	array[#array + 1] = tween
end

function transition.to(target, params)
	if target == nil then
		debugError(" you have to pass a display object to a transition.to call.")
		return nil
	end
	if params == nil then
		debugError(" you have to pass a params table to a transition.to call.")
		return nil
	end

	local tween = {
		_target = target,
		_timeStart = now(),
		_duration = params.time or 500,
		iterations = params.iterations or 1,
		tag = params.tag or "",
		_transition = params.transition or easing.linear,
	}
	for _, name in ipairs(listenerNames) do
		tween["_" .. name] = Runtime.verifyListener(params[name], name)
	end
	if params.generatedBy == "composer" then
		tween._generatedByComposer = true
	end
	-- An endless tween of a display object ends once the engine has
	-- destroyed its object: nothing waits for its completion, and it would
	-- otherwise run on every frame for the rest of the game.
	if type(tween.iterations) == "number" and tween.iterations <= 0 and type(target) == "table"
		and type(rawget(target, "_proxy")) == "userdata" then
		tween._endlessOnDisplayObject = true
	end

	local delay = params.delay
	if type(delay) == "number" and delay ~= 0 then
		local copy = {}
		for key, value in pairs(params) do
			copy[key] = value
		end
		tween._delay = delay
		tween._delayParams = copy
	else
		transition._initTween(tween, params)
	end

	transition._addTween(tween)
	return tween
end

function transition.from(target, params)
	if target == nil then
		debugError(" you have to pass a display object to a transition.from call.")
		return nil
	end
	if params == nil then
		debugError(" you have to pass a params table to a transition.from call.")
		return nil
	end

	local reserved = transition._reservedProperties
	local newParams = {}
	for key, value in pairs(params) do
		local current = not reserved[key] and target[key]
		if current then
			if params.delta then
				target[key] = current + value
				newParams[key] = -value
			else
				target[key] = value
				newParams[key] = current
			end
		else
			newParams[key] = value
		end
	end
	return transition.to(target, newParams)
end

function transition.loop(target, params)
	local tween = transition.to(target, params)
	if tween then
		tween._isLoop = true
	end
	return tween
end

------------------------------------------------------------------------------
-- Pause, resume, cancel
------------------------------------------------------------------------------

-- Applies change to the tweens that what selects: a tween itself, every tween
-- of a target table, every tween with a tag, or (for nil) every tween. Tweens
-- made by scene changes are left alone unless given directly.
local function forSelected(what, all, live, change)
	local kind = type(what)
	if kind == "table" and what._instantiatedByTransLib then
		change(what)
		return
	end

	local match
	if kind == "table" then
		match = function(tween)
			return tween._target == what
		end
	elseif kind == "string" then
		match = function(tween)
			return tween.tag == what
		end
	else
		if transition.ignoreEmptyReference and not all then
			return
		end
		match = function()
			return true
		end
	end

	for _, tween in ipairs(live) do
		if not tween._generatedByComposer and match(tween) then
			change(tween)
		end
	end
end

function transition.pause(what, all)
	local live = liveTweens()
	forSelected(what, all, live, function(tween)
		tween._paused = true
		tween._resume = false
	end)
	for _, tween in ipairs(live) do
		if tween._paused and not tween._cancelled and not tween._pauseTriggered then
			tween._pauseTriggered = true
			tween._resumeTriggered = false
			callListener(tween, "onPause")
		end
	end
end

function transition.resume(what, all)
	local live = liveTweens()
	forSelected(what, all, live, function(tween)
		tween._resume = true
		tween._paused = false
	end)
	for _, tween in ipairs(live) do
		if tween._resume and not tween._cancelled and not tween._resumeTriggered then
			tween._pauseTriggered = false
			tween._resumeTriggered = true
			callListener(tween, "onResume")
		end
	end
end

function transition.cancel(what, all)
	local live = liveTweens()
	forSelected(what, all, live, function(tween)
		tween._cancelled = true
	end)
	for _, tween in ipairs(live) do
		if tween._cancelled and not tween._cancelTriggered then
			tween._cancelTriggered = true
			callListener(tween, "onCancel")
		end
	end
end

function transition.pauseAll()
	transition.pause(nil, true)
end

function transition.resumeAll()
	transition.resume(nil, true)
end

function transition.cancelAll()
	transition.cancel(nil, true)
end

------------------------------------------------------------------------------
-- Sequences
------------------------------------------------------------------------------

function transition.newSequence(target, params)
	if target == nil then
		debugError(" you have to pass a target object to a transition.createSequence call.")
		return
	end
	if params == nil then
		debugError(" you have to pass a params table to a transition.createSequence call.")
		return
	end
	if params.name == nil then
		debugError(" you have to pass a name in the params table to a transition.createSequence call.")
		return
	end
	if params.transitions == nil then
		debugError(" you have to pass a table of transitions in the params table to a transition.createSequence call.")
		return
	end

	local transitions = params.transitions
	local function delayOf(p)
		return p.delay or 0
	end
	local function timeOf(p)
		return p.time or 500
	end

	-- Offsets from the delays and times as given, before any is replaced.
	local offsets = {}
	for i = 1, #transitions do
		local p = transitions[i]
		local offset = delayOf(p)
		for j = 1, i - 1 do
			local earlier = transitions[j]
			offset = offset + delayOf(earlier)
			if earlier.mode ~= "withPrevious" then
				offset = offset + timeOf(earlier)
			end
		end
		if i > 1 and p.mode == "withPrevious" then
			local previous = transitions[i - 1]
			offset = offset - timeOf(previous) - delayOf(previous)
		end
		offsets[i] = offset
	end
	for i = 2, #transitions do
		transitions[i].delay = offsets[i]
	end

	transition._sequenceTable[params.name] = { transitions = transitions, object = target }
end

function transition.runSequence(name)
	if name == nil then
		debugError(" you have to pass a sequence name to a transition.runSequence call.")
		return
	end
	local sequence = transition._sequenceTable[name]
	if sequence == nil then
		debugError(" the sequence name passed to the transition.runSequence call does not exist.")
	end
	for _, p in ipairs(sequence.transitions) do
		p.mode = nil
		transition.to(sequence.object, p)
	end
end

------------------------------------------------------------------------------
-- Convenience functions
------------------------------------------------------------------------------

-- The parameters every convenience function passes on.
local function baseParams(params)
	local result = {
		time = params.time or 500,
		delay = params.delay or 0,
		transition = params.transition or easing.linear,
		tag = params.tag,
	}
	for _, name in ipairs(listenerNames) do
		result[name] = params[name]
	end
	return result
end

local function convenience(name, build)
	transition[name] = function(target, params)
		if target == nil then
			debugError(" you have to pass a target object to a transition." .. name .. " call.")
			return nil
		end
		params = params or {}
		local p = baseParams(params)
		build(p, target, params)
		return transition.to(target, p)
	end
end

convenience("blink", function(p, target, params)
	p.alpha = 0
	p.time = p.time * 0.5
	p.transition = easing.continuousLoop
	p.iterations = -1
end)

convenience("moveTo", function(p, target, params)
	p.x, p.y = params.x, params.y
	p.alpha, p.xScale, p.yScale = params.alpha, params.xScale, params.yScale
end)

convenience("moveBy", function(p, target, params)
	p.x = target.x + (params.x or 0)
	p.y = target.y + (params.y or 0)
	p.alpha, p.xScale, p.yScale = params.alpha, params.xScale, params.yScale
end)

convenience("scaleTo", function(p, target, params)
	p.x, p.y = params.x, params.y
	p.alpha, p.xScale, p.yScale = params.alpha, params.xScale, params.yScale
end)

convenience("scaleBy", function(p, target, params)
	p.xScale = target.xScale + (params.xScale or 0)
	p.yScale = target.yScale + (params.yScale or 0)
	p.alpha, p.x, p.y = params.alpha, params.x, params.y
end)

convenience("fadeIn", function(p, target, params)
	p.alpha = 1
	p.x, p.y = params.x, params.y
end)

convenience("fadeOut", function(p, target, params)
	p.alpha = 0
	p.x, p.y = params.x, params.y
end)

------------------------------------------------------------------------------
-- Dissolve
------------------------------------------------------------------------------

function transition._setInvisible(object)
	object.isVisible = false
end

function transition._dissolvePrepareSrc(object)
	object.alpha = 1
end

function transition._dissolvePrepareDst(object)
	object.alpha = 0
	object.isVisible = true
end

function transition.dissolve(source, destination, time, delay)
	time = time or 500
	transition.to(source, {
		alpha = 0, time = time, delay = delay,
		onStart = transition._dissolvePrepareSrc, onComplete = transition._setInvisible,
	})
	transition.to(destination, {
		alpha = 1, time = time, delay = delay,
		onStart = transition._dissolvePrepareDst,
	})
end

------------------------------------------------------------------------------
-- Frame step
------------------------------------------------------------------------------

local function stepTween(tween, time)
	if tween._paused and not tween._lastPausedTime then
		tween._lastPausedTime = now()
	end
	if tween._resume and not tween._transitionHasCompleted and tween._lastPausedTime then
		tween._timeStart = tween._timeStart + (now() - tween._lastPausedTime)
		tween._lastPausedTime = nil
		tween._paused = nil
		tween._resume = nil
	end

	if tween._cancelled then
		return true
	end
	if tween._endlessOnDisplayObject and rawget(tween._target, "_proxy") == nil then
		return true
	end
	if tween._paused then
		return false
	end

	if tween._delay then
		if tween._timeStart + tween._delay <= time then
			tween._delay = nil
			tween._timeStart = time
		else
			return false
		end
	end
	local delayParams = tween._delayParams
	if delayParams then
		tween._delayParams = nil
		transition._initTween(tween, delayParams)
	end

	local target = tween._target
	local duration = tween._duration
	local keysStart = tween._keysStart or {}
	local keysFinish = tween._keysFinish or {}
	local elapsed = time - tween._timeStart
	if elapsed < 0 then
		elapsed = 0
	end

	if elapsed < duration then
		if tween._isLoop then
			elapsed = elapsed * 2
			if elapsed > duration then
				elapsed = duration * 2 - elapsed
			end
		end
		local ease = tween._transition
		for key, start in pairs(keysStart) do
			target[key] = ease(elapsed, duration, start, keysFinish[key] - start)
		end
		return false
	end

	-- The cycle is over.
	if tween._transition == easing.continuousLoop or tween._isLoop then
		if tween.iterations == 1 then
			for key, start in pairs(keysStart) do
				target[key] = start
			end
		end
	else
		for key, finish in pairs(keysFinish) do
			target[key] = finish
		end
	end

	if tween.iterations == 1 then
		-- Finished before its listener hears of it, so that what the listener
		-- does (cancelling or pausing its object's transitions, typically)
		-- no longer reaches it.
		tween._removeFromStep = true
		callListener(tween, "onComplete")
		return true
	end
	tween._transitionHasCompleted = false
	if tween.iterations > 0 then
		tween.iterations = tween.iterations - 1
	end
	tween._timeStart = tween._timeStart + duration
	callListener(tween, "onRepeat")
	return false
end

function transition.enterFrame(library, event)
	local time = event.time

	-- Between frames the stepped array and the live array are one. They differ
	-- only when a listener's error cut the previous step short; the tweens
	-- added since then are stepped too.
	local stepped = library._enterFrameTweens
	local pending = library._transitionTable
	if pending ~= stepped then
		for i = 1, #pending do
			stepped[#stepped + 1] = pending[i]
		end
	end
	library._enterFrameTweens = stepped
	library._transitionTable = {}

	stepping = true
	local finished = {}
	local i = 1
	while stepped[i] ~= nil do
		local tween = stepped[i]
		if tween._removeFromStep or stepTween(tween, time) then
			-- Remembered on the tween too, so that an error later in this step
			-- does not run a finished tween again.
			tween._removeFromStep = true
			finished[#finished + 1] = i
		end
		i = i + 1
	end
	stepping = false

	for k = #finished, 1, -1 do
		table.remove(stepped, finished[k])
	end

	local added = library._transitionTable
	for k = 1, #added do
		stepped[#stepped + 1] = added[k]
	end
	library._transitionTable = stepped
	library._enterFrameTweens = stepped

	if #stepped == 0 then
		Runtime:removeEventListener("enterFrame", library)
		library._hasEventListener = false
	end
end

------------------------------------------------------------------------------
-- Suspend and resume: tweens continue where they were.
------------------------------------------------------------------------------

Runtime:addEventListener("system", function(event)
	if event.type == "applicationSuspend" then
		transition._prevSuspendTime = now()
	elseif event.type == "applicationResume" then
		local suspended = now() - transition._prevSuspendTime
		for _, tween in ipairs(liveTweens()) do
			if tween._transitionHasCompleted ~= true then
				tween._timeStart = tween._timeStart + suspended
			end
		end
	end
end)

return transition
