-- widget_scrollview: a clipped rectangular area whose content can be
-- dragged and flung in both directions. Scripts insert display objects into
-- it and get scroll events through a listener.

local widget = require("widget")
local MomentumScrolling = require("widget_momentumScrolling")

local M = {}

local isGraphicsV1 = widget._isGraphicsV1

local copyEvent = widget._copyEvent

-- Timers of one scroll view; all are cancelled when it is removed.
local function after(widgetObject, ms, fn)
	local timers = widgetObject._timers
	local handle
	handle = timer.performWithDelay(ms, function(event)
		timers[handle] = nil
		if widgetObject._isRemoved then
			return
		end
		fn(event)
	end)
	timers[handle] = true
	return handle
end

function M.new(options)
	local custom = options or {}
	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width or display.contentWidth
	opt.height = custom.height or display.contentHeight
	opt.id = custom.id or "widget_scrollView"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.listener = custom.listener
	opt.hideBackground = custom.hideBackground or false
	opt.backgroundColor = widget._copyColor(custom.backgroundColor) or { 255, 255, 255, 255 }
	opt.topPadding = custom.topPadding or 0
	opt.bottomPadding = custom.bottomPadding or 0
	opt.leftPadding = custom.leftPadding or 0
	opt.rightPadding = custom.rightPadding or 0
	opt.horizontalScrollDisabled = custom.horizontalScrollDisabled or false
	opt.verticalScrollDisabled = custom.verticalScrollDisabled or false
	opt.friction = custom.friction or 0.972
	opt.maxVelocity = custom.maxVelocity or 1.5
	opt.scrollWidth = math.max(custom.scrollWidth or opt.width, opt.width)
	opt.scrollHeight = math.max(custom.scrollHeight or opt.height, opt.height)
	opt.hideScrollBar = custom.hideScrollBar or false
	opt.isLocked = custom.isLocked or false
	if opt.horizontalScrollDisabled and opt.verticalScrollDisabled then
		opt.isLocked = true
	end
	opt.scrollStopThreshold = custom.scrollStopThreshold or 250
	opt.isBounceEnabled = custom.isBounceEnabled ~= false
	opt.autoHideScrollBar = custom.autoHideScrollBar ~= false
	opt.scrollBarOptions = custom.scrollBarOptions or {}

	local scrollView = widget._newContainer({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "scrollView" })
	scrollView.width, scrollView.height = opt.width, opt.height
	scrollView._timers = {}
	scrollView._momentumScrolling = MomentumScrolling:new({ widgetType = "scrollView" })
	scrollView._momentumScrolling.widgetType = "scrollView"
	local momentum = scrollView._momentumScrolling

	local background = display.newRect(scrollView, 0, 0, opt.width, opt.height)
	background:setFillColor(unpack(opt.backgroundColor))
	background.isVisible = not opt.hideBackground
	background.isHitTestable = true
	scrollView._background = background

	local view = display.newGroup()
	scrollView:insert(view)
	view.y = opt.topPadding
	local collector = display.newGroup()
	view:insert(collector)
	collector.x, collector.y = -opt.width * 0.5, -opt.height * 0.5
	view._collectorGroup = collector

	local fixed = display.newGroup()
	scrollView:insert(fixed)
	view._fixedGroup = fixed

	view._width, view._height = opt.width, opt.height
	view._scrollWidth, view._scrollHeight = opt.scrollWidth, opt.scrollHeight
	view._topPadding, view._bottomPadding = opt.topPadding, opt.bottomPadding
	view._leftPadding, view._rightPadding = opt.leftPadding, opt.rightPadding
	view._isHorizontalScrollingDisabled = opt.horizontalScrollDisabled
	view._isVerticalScrollingDisabled = opt.verticalScrollDisabled
	view._friction = opt.friction
	view._maxVelocity = opt.maxVelocity
	view.scrollStopThreshold = opt.scrollStopThreshold
	view.isBounceEnabled = opt.isBounceEnabled
	view.autoHideScrollBar = opt.autoHideScrollBar
	view._isLocked = opt.isLocked
	view._listener = opt.listener
	view._widgetType = "scrollView"
	view._left, view._top = opt.left, opt.top
	view._isPlatformAndroid = system.getInfo("platformName") == "Android"
	view._velocity = 0
	view._hideScrollBar = opt.hideScrollBar
	view._scrollBarOptions = opt.scrollBarOptions
	scrollView._view = view

	local function canHaveScrollBar()
		return not view._hideScrollBar and not view._isLocked and not view._isVerticalScrollingDisabled
			and view._scrollHeight > view._height
	end

	local function removeScrollBar()
		MomentumScrolling._removeScrollBar(view)
	end

	local function remakeScrollBar()
		removeScrollBar()
		if canHaveScrollBar() then
			after(scrollView, 2, function()
				removeScrollBar()
				if canHaveScrollBar() then
					view._scrollBar = momentum:createScrollBar(view, view._scrollBarOptions)
				end
			end)
		end
	end

	-- Touches on the content and the background.
	function view:touch(event)
		if event.phase == "began" then
			self._timeHeld = event.time
		end
		if not self._isLocked then
			momentum:_touch(self, event)
		end
		if self._listener then
			local copy = copyEvent(event)
			copy.target = scrollView
			if momentum._direction then
				copy.direction = momentum._direction
			end
			self._listener(copy)
		end
		self._phase = event.phase
		self._target = event.target
		return true
	end
	view:addEventListener("touch", view)

	function background:touch(event)
		return view:touch(event)
	end
	background:addEventListener("touch", background)

	function view:enterFrame(event)
		if not scrollView.parent or scrollView._isRemoved then
			Runtime:removeEventListener("enterFrame", self)
			return
		end
		momentum:_runtime(self, event)
		if scrollView.xScale ~= 1 or scrollView.yScale ~= 1 then
			scrollView.xScale, scrollView.yScale = 1, 1
			print("WARNING: widget.newScrollView does not support scaling")
		end
		self._top = scrollView.y
	end
	Runtime:addEventListener("enterFrame", view)

	function scrollView:insert(a, b)
		if type(a) == "number" then
			collector:insert(a, b)
		else
			collector:insert(a)
		end
		self:updateScrollAreaSize()
	end

	function scrollView:remove(indexOrObject)
		collector:remove(indexOrObject)
		self:updateScrollAreaSize()
	end

	function scrollView:updateScrollAreaSize()
		after(self, 1, function()
			-- The content stays where it is when its size is taken, not
			-- where it was when the update was asked for: a scroll made in
			-- between stays.
			local x, y = view.x, view.y
			local width, height = view.contentWidth, view.contentHeight
			local first = collector[1]
			if first then
				local bounds = first.contentBounds
				local own = self.contentBounds
				local leftGap = bounds.xMin - own.xMin - view.x
				local topGap = bounds.yMin - own.yMin - view.y
				if leftGap > 0 then
					width = width + leftGap
				end
				if topGap > 0 then
					height = height + topGap
				end
			end
			view._scrollWidth = math.max(width, view._width)
			view._scrollHeight = math.max(height, view._height)
			remakeScrollBar()
			view.x, view.y = x, y
		end)
	end

	function scrollView:scrollToPosition(options)
		options = options or {}
		MomentumScrolling._scrollTo(view, options.x or view.x, options.y or view.y, options.time or 400, options.onComplete)
	end

	function scrollView:scrollTo(position, options)
		options = options or {}
		local params = { time = options.time or 400, transition = easing.inOutQuad, tag = "_widgetScrollTransition" }
		position = position or "top"
		if position == "bottom" then
			params.y = -view._scrollHeight + view._bottomPadding + view._height
		elseif position == "left" then
			params.x = view._leftPadding
		elseif position == "right" then
			params.x = -view._scrollWidth + view._rightPadding + view._width
		else
			params.y = view._topPadding
		end
		local onComplete = options.onComplete
		-- No time means now, as with scrollToPosition.
		if params.time <= 0 then
			MomentumScrolling._scrollTo(view, params.x, params.y, 0, onComplete)
			return
		end
		params.onComplete = function()
			view._scrollTween = nil
			if type(onComplete) == "function" then
				onComplete()
			end
			view._velocity = 0
			view._updateRuntime = false
		end
		if view._scrollTween then
			transition.cancel(view._scrollTween)
		end
		view._scrollTween = transition.to(view, params)
	end

	function scrollView:getContentPosition()
		return view.x, view.y
	end

	function scrollView:getView()
		return view
	end

	function scrollView:getVelocity()
		return view._velocity
	end

	-- Calls within one frame fall due together, and timers due together
	-- fire last first: the size last asked for is the one kept.
	function scrollView:setScrollWidth(width)
		view._requestedScrollWidth = width
		after(self, 2, function()
			local requested = view._requestedScrollWidth
			if requested then
				view._requestedScrollWidth = nil
				view._scrollWidth = math.max(requested, view._width)
			end
		end)
	end

	function scrollView:setScrollHeight(height)
		view._requestedScrollHeight = height
		after(self, 2, function()
			local requested = view._requestedScrollHeight
			if requested then
				view._requestedScrollHeight = nil
				view._scrollHeight = math.max(requested, view._height)
				remakeScrollBar()
			end
		end)
	end

	function scrollView:setSize(width, height)
		self.width, self.height = width, height
		view._width, view._height = width, height
		background.width, background.height = width, height
		collector.x, collector.y = -width * 0.5, -height * 0.5
		view._scrollWidth = math.max(view.contentWidth, width)
		view._scrollHeight = math.max(view.contentHeight, height)
		removeScrollBar()
		remakeScrollBar()
	end

	function scrollView:setIsLocked(locked, axis)
		if type(locked) ~= "boolean" then
			error("setIsLocked(): locked must be a boolean", 2)
		end
		if axis ~= nil and type(axis) ~= "string" then
			error("setIsLocked(): axis must be nil or a string", 2)
		end
		if axis == "horizontal" then
			view._isHorizontalScrollingDisabled = locked
		elseif axis == "vertical" then
			view._isVerticalScrollingDisabled = locked
		else
			view._isHorizontalScrollingDisabled = locked
			view._isVerticalScrollingDisabled = locked
		end
		view._isLocked = view._isHorizontalScrollingDisabled and view._isVerticalScrollingDisabled
		remakeScrollBar()
	end

	function scrollView:takeFocus(event)
		local target = event.target
		display.getCurrentStage():setFocus(nil, event.id)
		if target then
			if target.parent and target.parent._widgetType == "scrollView" and type(target.parent._loseFocus) == "function" then
				target.parent:_loseFocus()
			elseif type(target._loseFocus) == "function" then
				target:_loseFocus()
			end
		end
		local copy = copyEvent(event)
		copy.phase = "began"
		copy.target = view
		view:touch(copy)
	end

	function scrollView:scale()
		print("WARNING: widget.newScrollView does not support scaling")
	end

	if widget.mouseEventsEnabled then
		function scrollView:mouse(event)
			local dx, dy = event.scrollX or 0, event.scrollY or 0
			local moved = dx ~= 0 or dy ~= 0
			if moved then
				local top = view._topPadding
				local bottom = -view._scrollHeight + view._bottomPadding + view._height
				local left = view._leftPadding
				local right = -view._scrollWidth + view._rightPadding + view._width
				if not view._isVerticalScrollingDisabled then
					view.y = math.max(math.min(view.y - dy, top), math.min(bottom, top))
				end
				if not view._isHorizontalScrollingDisabled then
					view.x = math.max(math.min(view.x - dx, left), math.min(right, left))
				end
			end
			MomentumScrolling._wheelMovesScrollBar(view, event, moved)
			return true
		end
		scrollView:addEventListener("mouse", scrollView)
	end

	function scrollView:_finalize()
		self._isRemoved = true
		Runtime:removeEventListener("enterFrame", view)
		for handle in pairs(self._timers) do
			timer.cancel(handle)
		end
		self._timers = {}
		MomentumScrolling._stopMoving(view)
		removeScrollBar()
	end

	if isGraphicsV1() and scrollView.setReferencePoint then
		scrollView:setReferencePoint(display.CenterReferencePoint)
	end
	scrollView.x, scrollView.y = widget._calculatePosition(scrollView, opt)
	view._top = scrollView.y

	if not opt.hideScrollBar and not opt.isLocked and not opt.verticalScrollDisabled and opt.scrollHeight > opt.height then
		after(scrollView, 2, function()
			if canHaveScrollBar() and not view._scrollBar then
				view._scrollBar = momentum:createScrollBar(view, view._scrollBarOptions)
			end
		end)
	end

	return scrollView
end

return M
