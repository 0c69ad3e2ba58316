-- widget_momentumScrolling: the drag-and-fling behaviour of scroll views,
-- table views and picker wheels. Dragging moves a content group ("the
-- view") directly; releasing it lets it coast with a velocity that decays by
-- friction every frame; content pulled past its limits moves at half speed
-- and springs back; an optional scroll bar follows the position.

local widget = require("widget")
local Prototype = require("KestroPrototype")

local M = Prototype:newClass("widget_momentumScrolling")

M.scrollStopThreshold = 250
M._direction = nil
M._didSetLimits = false
M.bottomLimit = 0
M.upperLimit = 0
M.rightLimit = 0
M.leftLimit = 0

local springTime = 400

local isGraphicsV1 = widget._isGraphicsV1

local function clampVelocity(view, velocity)
	local max = view._maxVelocity or 2
	if velocity > max then
		return max
	elseif velocity < -max then
		return -max
	end
	return velocity
end

local function setLimits(self, view)
	M.bottomLimit = view._topPadding or 0
	M.upperLimit = -(view._scrollHeight or 0) + (view._height or 0) - (view._bottomPadding or 0)
	M.rightLimit = view._leftPadding or 0
	M.leftLimit = -(view._scrollWidth or 0) + (view._width or 0) - (view._rightPadding or 0)
	if isGraphicsV1() then
		M.bottomLimit = M.bottomLimit - view._height * 0.5
		M.upperLimit = M.upperLimit - view._height * 0.5
		M.rightLimit = M.rightLimit - view._width * 0.5
		M.leftLimit = M.leftLimit - view._width * 0.5
	end
end

local function stopReport(view)
	if view._isFocus then
		return
	end
	if view._listener and view.parent then
		view._listener({ phase = "stopped", target = view })
	end
end

-- Each axis springs back with a tween of its own (_tween for y, _tweenX for
-- x), so that one axis going back does not stop the other half way.
local function tweenField(key)
	return key == "x" and "_tweenX" or "_tween"
end

-- Cancels the tween of the axis key, or of both axes without one.
local function cancelTween(view, key)
	for _, field in ipairs(key and { tweenField(key) } or { "_tween", "_tweenX" }) do
		if view[field] then
			transition.cancel(view[field])
			view[field] = nil
		end
	end
end

local function moveTo(view, key, value, time)
	cancelTween(view, key)
	if time <= 0 then
		view[key] = value
		return
	end
	local field = tweenField(key)
	view[field] = transition.to(view, {
		[key] = value,
		time = time,
		transition = easing.outQuad,
		onComplete = function()
			view[field] = nil
			stopReport(view)
		end,
	})
end

local function isShort(view)
	local parent = view.parent
	if not parent or view._isUsedInPickerWheel then
		return false
	end
	local height = view._height or parent.contentHeight
	return view.contentHeight < height and (view._scrollHeight or 0) <= height
end

-- Checks the vertical position against its limits; when animate is set, a
-- position past a limit goes back to it (in time, default the spring-back
-- time, or at once without bounce).
local function checkVertical(self, view, animate, time)
	setLimits(self, view)
	if view._isVerticalScrollingDisabled then
		return "none"
	end
	if time == nil then
		time = view.isBounceEnabled == true and springTime or 0
	end
	local scrollBar = view._scrollBar
	if view.y > M.bottomLimit or isShort(view) then
		if animate then
			if scrollBar then
				scrollBar:setPositionTo("top")
			end
			moveTo(view, "y", M.bottomLimit, time)
		end
		return "bottom"
	elseif view.y < M.upperLimit then
		if animate then
			if scrollBar then
				scrollBar:setPositionTo("bottom")
			end
			moveTo(view, "y", M.upperLimit, time)
		end
		return "top"
	end
	return "none"
end

local function checkHorizontal(self, view, animate, time)
	setLimits(self, view)
	if view._isHorizontalScrollingDisabled then
		return "none"
	end
	if time == nil then
		time = view.isBounceEnabled == true and springTime or 0
	end
	if view.x < M.leftLimit then
		if animate then
			moveTo(view, "x", M.leftLimit, time)
		end
		return "left"
	elseif view.x > M.rightLimit then
		if animate then
			moveTo(view, "x", M.rightLimit, time)
		end
		return "right"
	end
	return "none"
end

M._checkVerticalLimit = checkVertical
M._checkHorizontalLimit = checkHorizontal

function M:_touch(view, event)
	local phase = event.phase
	local time = event.time or system.getTimer()

	if phase == "began" and not view._isUsedInPickerWheel and view.parent and not widget._isWithinBounds(view.parent, event) then
		display.getCurrentStage():setFocus(nil)
		view._isFocus = false
		if view._moveDirection == "horizontal" then
			checkHorizontal(self, view, true)
		else
			checkVertical(self, view, true)
		end
		return true
	end

	if phase == "began" then
		view._startXPos, view._startYPos = event.x, event.y
		view._prevXPos, view._prevYPos = event.x, event.y
		view._prevX, view._prevY = view.x, view.y
		view._delta = 0
		view._velocity = 0
		view._prevTime = time
		view._moveDirection = nil
		view._trackVelocity = true
		view._updateRuntime = false
		view._timeHeld = view._timeHeld or time
		setLimits(self, view)
		cancelTween(view)
		display.getCurrentStage():setFocus(event.target, event.id)
		view._isFocus = true
	elseif view._isFocus and phase == "moved" then
		if not view._moveDirection then
			local dx = math.abs(event.x - view._startXPos)
			local dy = math.abs(event.y - view._startYPos)
			if dx > 12 or dy > 12 then
				if view._scrollBar and (view._scrollHeight or 0) > (view._height or 0) then
					view._scrollBar:show()
				end
				local horizontalOk = not view._isHorizontalScrollingDisabled
				local verticalOk = not view._isVerticalScrollingDisabled
				if dx > dy and horizontalOk then
					view._moveDirection = "horizontal"
					checkVertical(self, view, true)
				elseif verticalOk then
					view._moveDirection = "vertical"
					checkHorizontal(self, view, true)
				elseif horizontalOk then
					view._moveDirection = "horizontal"
					checkVertical(self, view, true)
				end
			end
		end
		local direction = view._moveDirection
		if direction then
			-- The time of the last movement: a finger held still before
			-- lifting stops the content instead of flinging it.
			view._timeHeld = time
			local isHorizontal = direction == "horizontal"
			local delta
			if isHorizontal then
				delta = event.x - view._prevXPos
				view._prevXPos = event.x
			else
				delta = event.y - view._prevYPos
				view._prevYPos = event.y
			end
			setLimits(self, view)
			local position = isHorizontal and view.x or view.y
			local beyond
			if isHorizontal then
				beyond = position < M.leftLimit or position > M.rightLimit
			else
				beyond = position > M.bottomLimit or position < M.upperLimit
			end
			local step = beyond and delta * 0.5 or delta
			if isHorizontal then
				view.x = view.x + step
			else
				view.y = view.y + step
			end
			if self.widgetType == "scrollView" and view._listener then
				local sign = delta
				if sign == 0 then
					sign = (isHorizontal and view._prevDeltaX or view._prevDeltaY) or 0
				end
				if isHorizontal then
					self._direction = sign < 0 and "left" or "right"
				else
					self._direction = sign < 0 and "up" or "down"
				end
			end
			if isHorizontal then
				view._prevDeltaX = delta
			else
				view._prevDeltaY = delta
			end
			if delta ~= 0 then
				view._delta = delta
			end
			local limit
			if view.isBounceEnabled == true then
				if not view._isUsedInPickerWheel then
					if isHorizontal then
						limit = checkHorizontal(self, view, false)
					else
						limit = checkVertical(self, view, false)
					end
				end
			else
				if isHorizontal then
					limit = checkHorizontal(self, view, true, 0)
				else
					limit = checkVertical(self, view, true, 0)
				end
			end
			if not isHorizontal and (limit == nil or limit == "none") and view._scrollBar then
				view._scrollBar:move()
			end
		end
	elseif view._isFocus and (phase == "ended" or phase == "cancelled") then
		view._lastTime = time
		view._trackVelocity = false
		view._updateRuntime = true
		self._direction = nil
		local threshold = view.scrollStopThreshold or M.scrollStopThreshold
		if view._timeHeld and time - view._timeHeld > threshold then
			view._velocity = 0
		end
		local delta = view._delta or 0
		if (delta < 0 and view._velocity > 0) or (delta > 0 and view._velocity < 0) then
			view._velocity = -view._velocity
		end
		display.getCurrentStage():setFocus(nil, event.id)
		view._isFocus = false
		view._timeHeld = nil
		-- Content let go past a limit goes back along the axis it was
		-- dragged on: a sideways drag held still before it is let go does
		-- not coast, so no later check would bring it back.
		if view._moveDirection == "horizontal" then
			checkHorizontal(self, view, true)
		else
			checkVertical(self, view, true)
		end
	end
end

function M:_runtime(view, event)
	local time = event.time
	if view._updateRuntime then
		local dt = time - (view._lastTime or time)
		view._lastTime = time
		if math.abs(view._velocity or 0) < 0.01 then
			if view._velocity ~= 0 and view._listener then
				view._listener({ phase = "stopped", target = view })
			end
			view._velocity = 0
			view._updateRuntime = false
			if view.autoHideScrollBar and view._scrollBar then
				view._scrollBar:hide()
			end
		else
			view._velocity = clampVelocity(view, view._velocity * (view._friction or 0.972))
			if view._moveDirection == "horizontal" then
				view.x = view.x + view._velocity * dt
				local limit = checkHorizontal(self, view, true)
				if limit ~= "none" then
					-- Coasting ends at the limit: the view no longer moves
					-- but to spring back.
					view._updateRuntime = false
					view._velocity = 0
					if view._listener then
						if limit == "left" then
							view._hasHitLeftLimit = true
						else
							view._hasHitRightLimit = true
						end
						view._listener({ direction = limit, limitReached = true, target = view })
					end
				end
			else
				view.y = view.y + view._velocity * dt
				if view._scrollBar then
					view._scrollBar:move()
				end
				local limit = checkVertical(self, view, view._moveDirection == "vertical")
				if limit ~= "none" then
					if view.autoHideScrollBar and view._scrollBar then
						view._scrollBar:hide()
					end
					if limit == "top" then
						view._hasHitTopLimit = true
					else
						view._hasHitBottomLimit = true
					end
					view._updateRuntime = false
					view._velocity = 0
					if view._listener then
						view._listener({ direction = limit == "top" and "up" or "down", limitReached = true, target = view })
					end
				end
			end
		end
	end

	if view._trackVelocity then
		local dt = time - (view._prevTime or time)
		view._prevTime = time
		if dt > 0 then
			if view._moveDirection == "horizontal" then
				local velocity = (view.x - (view._prevX or view.x)) / dt
				if velocity ~= 0 then
					view._velocity = clampVelocity(view, velocity)
				end
				view._prevX = view.x
			else
				local velocity = (view.y - (view._prevY or view.y)) / dt
				if velocity ~= 0 then
					view._velocity = clampVelocity(view, velocity)
				end
				view._prevY = view.y
			end
		end
	end
end

-- The scroll bar: a top, a stretched middle and a bottom piece in a group
-- held by the view's fixed group.
function M:createScrollBar(view, options)
	options = options or {}
	local themeOptions = (widget.theme and widget.theme.scrollBar) or {}
	local sheet = options.sheet
	if not sheet then
		if not (themeOptions.sheet and themeOptions.data) then
			return nil
		end
		sheet = graphics.newImageSheet(themeOptions.sheet, require(themeOptions.data):getSheet())
	end
	local topFrame = options.topFrame or widget._getFrameIndex(themeOptions, themeOptions.topFrame)
	local middleFrame = options.middleFrame or widget._getFrameIndex(themeOptions, themeOptions.middleFrame)
	local bottomFrame = options.bottomFrame or widget._getFrameIndex(themeOptions, themeOptions.bottomFrame)
	local width = options.frameWidth or options.width or themeOptions.width or 5
	local height = options.frameHeight or options.height or themeOptions.height or 5
	if not (sheet and topFrame and middleFrame and bottomFrame) then
		return nil
	end

	local bar = display.newGroup()
	bar.alpha = 0
	local function barHeightFor()
		local content = view._scrollHeight or 0
		local size = content > 0 and (view._height * 100) / content or view._height
		return math.max(size, 24)
	end
	local barHeight = barHeightFor()

	local top = display.newImageRect(bar, sheet, topFrame, width, height)
	local middle = display.newImageRect(bar, sheet, middleFrame, width, height)
	local bottom = display.newImageRect(bar, sheet, bottomFrame, width, height)
	local function layout()
		local middleHeight = math.max(barHeight - 2 * height, 1)
		top.x, top.y = 0, height * 0.5
		middle.height = middleHeight
		middle.x, middle.y = 0, height + middleHeight * 0.5
		bottom.x, bottom.y = 0, height + middleHeight + height * 0.5
	end
	layout()
	bar._top, bar._middle, bar._bottom = top, middle, bottom
	M.topFrame, M.middleFrame, M.bottomFrame = top, middle, bottom

	local fixed = view._fixedGroup
	if fixed then
		fixed:insert(bar)
		local parentHeight = view.parent and view._height or view._height
		fixed.x = view._width * 0.5 - width * 0.5
		fixed.y = -parentHeight * 0.5
	end

	-- Only the older coordinate model moves the first view to its top
	-- limit: otherwise the view starts there, and a position the script has
	-- scrolled to before the first frame stays.
	if not M._didSetLimits then
		if isGraphicsV1() then
			setLimits(self, view)
			view.y = M.bottomLimit
		end
		M._didSetLimits = true
	end

	function bar:show()
		if self._fade then
			transition.cancel(self._fade)
			self._fade = nil
		end
		self.alpha = 1
	end

	function bar:hide()
		if self._fade then
			return
		end
		self._fade = transition.to(self, {
			alpha = 0,
			time = 400,
			transition = easing.outQuad,
			onComplete = function()
				bar._fade = nil
			end,
		})
	end

	function bar:move()
		local content = view._scrollHeight or 0
		local range = content - view._height
		-- Content no taller than the view has nowhere to move the bar.
		if range <= 0 then
			return
		end
		local y = view.y
		if y < 0 and -y <= content then
			local offset = (-y * 100 / range) * (view._height - barHeight) / 100
			self.y = math.min(offset, view._height - barHeight)
		end
	end

	function bar:setPositionTo(position)
		if position == "bottom" then
			self.y = view._height - barHeight
		else
			self.y = 0
		end
	end

	function bar:repositionY()
		barHeight = barHeightFor()
		layout()
	end

	function bar:_cancel()
		if self._fade then
			transition.cancel(self._fade)
			self._fade = nil
		end
	end

	if view.autoHideScrollBar == false then
		bar.alpha = 1
	end
	M.scrollBar = bar
	return bar
end

-- What the scroll view and the table view share beyond dragging: scrolling
-- at a script's request, the scroll bar under the mouse wheel, and letting
-- go of everything when removed.

-- Scrolls the view to x, y (a nil coordinate stays) over time milliseconds,
-- then calls onComplete; the momentum stops and an earlier scroll gives way.
function M._scrollTo(view, x, y, time, onComplete)
	view._velocity = 0
	view._updateRuntime = false
	if view._scrollTween then
		transition.cancel(view._scrollTween)
		view._scrollTween = nil
	end
	-- No time means now, as the script that asked for it reads the
	-- position next.
	if not time or time <= 0 then
		view.x = x or view.x
		view.y = y or view.y
		if type(onComplete) == "function" then
			onComplete()
		end
		return
	end
	view._scrollTween = transition.to(view, {
		x = x,
		y = y,
		time = time,
		transition = easing.inOutQuad,
		onComplete = function()
			view._scrollTween = nil
			if type(onComplete) == "function" then
				onComplete()
			end
		end,
	})
end

-- The scroll bar follows the view while the wheel turns and fades when a
-- scroll of the wheel ends.
function M._wheelMovesScrollBar(view, event, moved)
	if moved then
		if view._scrollBar then
			if view.autoHideScrollBar then
				view._scrollBar:show()
			end
			view._scrollBar:move()
		end
	elseif event.type == "scroll" and view._scrollBar and view.autoHideScrollBar then
		view._scrollBar:hide()
	end
end

function M._removeScrollBar(view)
	if view._scrollBar then
		view._scrollBar:_cancel()
		view._scrollBar:removeSelf()
		view._scrollBar = nil
	end
end

-- Stops every movement of a view being removed: its tweens and the
-- momentum run each frame.
function M._stopMoving(view)
	cancelTween(view)
	if view._scrollTween then
		transition.cancel(view._scrollTween)
		view._scrollTween = nil
	end
	view._updateRuntime = false
	view._trackVelocity = false
end

return M
