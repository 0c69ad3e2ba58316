-- The first-generation transition library, kept for games written against it
-- (require "transition-v1"). It has its own tween list and "enterFrame"
-- listener and knows no iterations, tags, pause or resume.

local lib = {}

lib._activeTweens = {}
lib._hasEventListener = nil
lib._nonPropertyKeys = {
	time = true, transition = true, delay = true, delta = true, onStart = true, onComplete = true,
}

local numberKeys = {
	x = true, y = true, xScale = true, yScale = true, rotation = true, width = true, height = true,
	alpha = true, xReference = true, yReference = true, maskX = true, maskY = true,
	maskScaleX = true, maskScaleY = true, maskRotation = true, delta = true,
}

local function checkNumber(key, value)
	if numberKeys[key] and type(value) == "number" and value ~= value then
		local message = "ERROR: Invalid number argument provided. Attempt to set property " .. key .. " to NaN."
		print(message)
		assert(false, message)
	end
end

local function initTween(tween, params)
	local onStart = tween._onStart
	if onStart then
		tween._onStart = nil
		Runtime.callListener(onStart, "onStart", tween._target)
	end

	local target = tween._target
	local delta = params.delta
	local keysStart, keysFinish = {}, {}
	for key, value in pairs(params) do
		if not lib._nonPropertyKeys[key] then
			local current = target[key]
			if current then
				local finish = value
				if delta then
					finish = current + value
				end
				checkNumber(key, finish)
				keysStart[key] = current
				keysFinish[key] = finish
			end
		end
	end
	tween._keysStart = keysStart
	tween._keysFinish = keysFinish
end

function lib.to(target, params)
	if target == nil or params == nil then
		return nil
	end

	local tween = {
		_target = target,
		_timeStart = system.getTimer(),
		_duration = params.time or 500,
		_transition = params.transition or easing.linear,
		_onStart = Runtime.verifyListener(params.onStart, "onStart"),
		_onComplete = Runtime.verifyListener(params.onComplete, "onComplete"),
	}

	-- A delay of 0 is a delay too: the set-up waits for the next frame step.
	if type(params.delay) == "number" then
		tween._delay = params.delay
		tween._delayParams = params
	else
		initTween(tween, params)
	end

	local active = lib._activeTweens
	if #active == 0 and not lib._hasEventListener then
		Runtime:addEventListener("enterFrame", lib)
		lib._hasEventListener = true
	end
	active[#active + 1] = tween
	return tween
end

function lib.from(target, params)
	if target == nil or params == nil then
		return nil
	end
	local newParams = {}
	for key, value in pairs(params) do
		if lib._nonPropertyKeys[key] then
			newParams[key] = value
		else
			checkNumber(key, value)
			newParams[key] = target[key]
			target[key] = value
		end
	end
	return lib.to(target, newParams)
end

function lib.cancel(tween)
	if type(tween) == "table" then
		tween._cancel = true
	end
end

------------------------------------------------------------------------------
-- Dissolve and slide
------------------------------------------------------------------------------

function lib._setInvisible(object)
	object.isVisible = false
end

function lib._dissolvePrepareSrc(object)
	object.alpha = 1
end

function lib._dissolvePrepareDst(object)
	object.alpha = 0
	object.isVisible = true
end

function lib.dissolve(source, destination, time, delay)
	time = time or 500
	lib.to(source, {
		alpha = 0, time = time, delay = delay,
		onStart = lib._dissolvePrepareSrc, onComplete = lib._setInvisible,
	})
	lib.to(destination, {
		alpha = 1, time = time, delay = delay,
		onStart = lib._dissolvePrepareDst,
	})
end

-- Parameters that move an object off the stage ("out") or back onto it from
-- off the stage ("in") on the side named by direction; nil when the object
-- would not move.
function lib._createSlideParameters(object, inOrOut, direction, time)
	local bounds = object.stageBounds
	local dx, dy = 0, 0
	if direction == "left" then
		dx = bounds.xMax
	elseif direction == "right" then
		dx = bounds.xMin - display.stageWidth
	elseif direction == "top" then
		dy = bounds.yMax
	else
		dy = bounds.yMin - display.stageHeight
	end
	if dx == 0 and dy == 0 then
		return nil
	end

	if inOrOut == "out" then
		return { x = object.x - dx, y = object.y - dy, time = time, onComplete = lib._setInvisible }
	end
	local x, y = object.x, object.y
	object:translate(-dx, -dy)
	return { x = x, y = y, time = time }
end

local oppositeSide = { left = "right", right = "left", top = "bottom" }

function lib.slide(source, destination, time, direction, mode)
	time = time or 1000
	source.isVisible = true
	destination.isVisible = true

	if mode == "over" then
		source.alpha = 1
		lib.to(source, { alpha = 0, time = time, onComplete = lib._setInvisible })
	else
		lib.to(source, lib._createSlideParameters(source, "out", oppositeSide[direction] or "top", time))
	end
	lib.to(destination, lib._createSlideParameters(destination, "in", direction, time))
end

------------------------------------------------------------------------------
-- Frame step
------------------------------------------------------------------------------

local function stepTween(tween, now)
	if tween._cancel then
		return true
	end
	if tween._delay then
		if tween._timeStart + tween._delay <= now then
			tween._delay = nil
			tween._timeStart = now
			local params = tween._delayParams
			tween._delayParams = nil
			initTween(tween, params)
		else
			return false
		end
	end

	local target = tween._target
	local duration = tween._duration
	local elapsed = now - tween._timeStart
	if elapsed < 0 then
		elapsed = 0
	end
	if elapsed < duration then
		local ease = tween._transition
		for key, start in pairs(tween._keysStart) do
			target[key] = ease(elapsed, duration, start, tween._keysFinish[key] - start)
		end
		return false
	end

	for key, finish in pairs(tween._keysFinish) do
		target[key] = finish
	end
	local onComplete = tween._onComplete
	if onComplete then
		Runtime.callListener(onComplete, "onComplete", target)
	end
	return true
end

-- The array being stepped; set only while a step runs, so still set at the
-- next step when a listener's error ended the previous one early.
local steppedArray = nil

local function withoutFinished(array, into)
	for i = 1, #array do
		local tween = array[i]
		if not tween._finished then
			into[#into + 1] = tween
		end
	end
	return into
end

function lib.enterFrame(library, event)
	local now = event.time
	local stepped = library._activeTweens
	if steppedArray then
		stepped = withoutFinished(stepped, withoutFinished(steppedArray, {}))
	end
	steppedArray = stepped
	library._activeTweens = {}

	for _, tween in ipairs(stepped) do
		if not tween._finished and stepTween(tween, now) then
			tween._finished = true
		end
	end

	local remaining = withoutFinished(library._activeTweens, withoutFinished(stepped, {}))
	steppedArray = nil
	library._activeTweens = remaining

	if #remaining == 0 then
		Runtime:removeEventListener("enterFrame", library)
		library._hasEventListener = nil
	end
end

return lib
