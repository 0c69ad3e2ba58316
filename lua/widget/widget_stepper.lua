-- widget_stepper: a minus/plus control that changes an integer value by 1
-- per press, between a minimum and a maximum, and repeats while held,
-- faster and faster.

local widget = require("widget")

local M = {}

local widgetName = "widget.newStepper"

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, widgetName)

	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width or theme.width
	opt.height = custom.height or theme.height
	if not opt.width then
		error("ERROR: widget.newStepper: width expected, got nil", 3)
	end
	if not opt.height then
		error("ERROR: widget.newStepper: height expected, got nil", 3)
	end
	opt.id = custom.id or "widget_stepper"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.initialValue = custom.initialValue or 0
	opt.minimumValue = custom.minimumValue or 0
	opt.maximumValue = custom.maximumValue or math.huge
	opt.onPress = custom.onPress
	opt.timerIncrementSpeed = custom.timerIncrementSpeed or 1000
	opt.changeSpeedAtIncrement = custom.changeSpeedAtIncrement or 5
	local frames = {}
	for _, key in ipairs({ "defaultFrame", "noMinusFrame", "noPlusFrame", "minusActiveFrame", "plusActiveFrame" }) do
		frames[key] = widget._frameFor(custom, theme, key)
	end
	local sheet = widget._sheetFor(custom, theme)

	local stepper = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "stepper" })
	local view = display.newSprite(stepper, sheet, {
		{ name = "default", start = frames.defaultFrame, count = 1 },
		{ name = "noMinus", start = frames.noMinusFrame, count = 1 },
		{ name = "noPlus", start = frames.noPlusFrame, count = 1 },
		{ name = "minusActive", start = frames.minusActiveFrame, count = 1 },
		{ name = "plusActive", start = frames.plusActiveFrame, count = 1 },
	})
	view.width, view.height = opt.width, opt.height
	local half = opt.width * 0.5
	local decrement = display.newRect(stepper, view.x - half * 0.5 - 1, view.y, half - 1, opt.height)
	decrement.isVisible = false
	decrement.isHitTestable = true
	local increment = display.newRect(stepper, view.x + half * 0.5, view.y, half, opt.height)
	increment.isVisible = false
	increment.isHitTestable = true
	view._decrementOverlay = decrement
	view._incrementOverlay = increment

	view._currentValue = opt.initialValue
	view._minimumValue = opt.minimumValue
	view._maximumValue = opt.maximumValue
	view._timerIncrementSpeed = opt.timerIncrementSpeed
	view._changeIncrementSpeedAtTime = opt.timerIncrementSpeed
	view._changeSpeedAtIncrement = opt.changeSpeedAtIncrement
	view._increments = 0
	view._onPress = opt.onPress
	stepper._view = view
	stepper._imageSheet = sheet

	if view._currentValue <= view._minimumValue then
		view:setSequence("noMinus")
	elseif view._currentValue >= view._maximumValue then
		view._currentValue = view._maximumValue
		view:setSequence("noPlus")
	else
		view:setSequence("default")
	end

	local function restingLook()
		if view._currentValue >= view._maximumValue then
			view:setSequence("noPlus")
		elseif view._currentValue <= view._minimumValue then
			view:setSequence("noMinus")
		else
			view:setSequence("default")
		end
	end

	local function cancelTimer()
		if view._timer then
			timer.cancel(view._timer)
			view._timer = nil
		end
	end

	local function startTimer()
		view._timer = timer.performWithDelay(view._changeIncrementSpeedAtTime, view, 0)
	end

	local function isOverIncrement(x)
		local bounds = stepper.contentBounds
		return x >= (bounds.xMin + bounds.xMax) * 0.5
	end

	local function step(event, up)
		local phase
		if up then
			if view._currentValue < view._maximumValue then
				view._currentValue = view._currentValue + 1
				phase = "increment"
				view:setSequence(view._currentValue >= view._maximumValue and "noPlus" or "plusActive")
			else
				phase = "maxLimit"
				view:setSequence("noPlus")
			end
		else
			if view._currentValue > view._minimumValue then
				view._currentValue = view._currentValue - 1
				phase = "decrement"
				view:setSequence(view._currentValue <= view._minimumValue and "noMinus" or "minusActive")
			else
				phase = "minLimit"
				view:setSequence("noMinus")
			end
		end
		view._lastDirection = up and "increment" or "decrement"
		if type(view._onPress) == "function" then
			view._onPress({ phase = phase, target = stepper, value = view._currentValue,
				minimumValue = view._minimumValue, maximumValue = view._maximumValue })
		end
	end

	function stepper:touch(event)
		local phase = event.phase
		if stepper._isRemoved then
			return true
		end
		if phase == "began" then
			if event.id ~= nil or not view._isFocus then
				display.getCurrentStage():setFocus(self, event.id)
			end
			view._isFocus = true
			view._previousX = event.x
			view._event = event
			if not view._timer then
				startTimer()
			end
			step(event, isOverIncrement(event.x))
		elseif view._isFocus then
			if phase == "moved" then
				local up = isOverIncrement(event.x)
				local direction = up and "increment" or "decrement"
				if direction ~= view._lastDirection then
					self:dispatchEvent({ name = "touch", phase = "began", x = event.x, y = event.y, id = event.id,
						target = self, time = event.time })
				end
			elseif phase == "ended" or phase == "cancelled" then
				restingLook()
				cancelTimer()
				view._changeIncrementSpeedAtTime = view._timerIncrementSpeed
				view._increments = 0
				display.getCurrentStage():setFocus(nil, event.id)
				view._isFocus = false
			end
		end
		return true
	end
	stepper:addEventListener("touch", stepper)

	-- The repeat: every changeSpeedAtIncrement firings the interval halves.
	function view:timer(event)
		if stepper._isRemoved then
			return
		end
		self._increments = self._increments + 1
		if self._increments >= self._changeSpeedAtIncrement then
			cancelTimer()
			self._changeIncrementSpeedAtTime = self._changeIncrementSpeedAtTime * 0.5
			self._increments = 0
			startTimer()
		end
		local x = self._previousX or 0
		local up = isOverIncrement(x)
		step(self._event, up)
	end

	function stepper:setValue(value)
		if value ~= nil then
			view._currentValue = value
		end
	end

	function stepper:getValue()
		return view._currentValue
	end

	-- The repeat timer stops with the stepper.
	function stepper:_finalize()
		self._isRemoved = true
		cancelTimer()
		widget._releaseFocus(view)
	end

	stepper.x, stepper.y = widget._calculatePosition(stepper, opt)
	return stepper
end

return M
