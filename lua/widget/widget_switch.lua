-- widget_switch: an on/off switch with a sliding handle ("onOff", the
-- default), a radio button (one on per parent group) or a checkbox. The
-- public field isOn holds the state.

local widget = require("widget")

local M = {}

local widgetName = "widget.newSwitch"

local function callListeners(switch, event, which)
	local view = switch._view
	event.target = switch
	if type(view._onEvent) == "function" then
		view._onEvent(event)
	elseif which == "press" and type(view._onPress) == "function" then
		view._onPress(event)
	elseif which == "release" and type(view._onRelease) == "function" then
		view._onRelease(event)
	end
end

-- setState, the same for every look: the new isOn is checked and kept,
-- show(switch, isAnimated) moves the look to it, then onComplete is called.
local function defineSetState(switch, show)
	function switch:setState(options)
		options = options or {}
		if options.isOn == nil then
			error("ERROR: widget.newSwitch: setState - isOn (true/false) expected, got nil", 2)
		end
		self.isOn = options.isOn
		show(self, options.isAnimated)
		if type(options.onComplete) == "function" then
			options.onComplete({ target = self, phase = "ended" })
		end
	end
end

-- Radio buttons and checkboxes: an "on" and an "off" image, one visible.
local function newToggle(switch, opt, sheet)
	local view = display.newGroup()
	switch:insert(view)
	local on = display.newImageRect(view, sheet, opt.frameOn, opt.width, opt.height)
	local off = display.newImageRect(view, sheet, opt.frameOff, opt.width, opt.height)
	view._on, view._off = on, off

	function view:_show(isOn)
		on.isVisible = isOn
		off.isVisible = not isOn
	end
	view:_show(opt.initialSwitchState)

	defineSetState(switch, function(self)
		-- Only a radio button switched on turns its siblings off: one
		-- switched off leaves the one that is on as it is.
		if self._style == "radio" and self.isOn then
			local parent = self.parent
			if parent then
				for i = 1, parent.numChildren do
					local sibling = parent[i]
					if sibling ~= self and sibling._isWidget and sibling._style == "radio" then
						sibling.isOn = false
						sibling._view:_show(false)
					end
				end
			end
		end
		view:_show(self.isOn)
	end)

	function switch:touch(event)
		local phase = event.phase
		if phase == "began" then
			if self._style == "radio" then
				self:setState({ isOn = true })
			else
				self.isOn = not self.isOn
				view:_show(self.isOn)
			end
			callListeners(self, event, "press")
		elseif phase == "ended" or phase == "cancelled" then
			callListeners(self, event, "release")
		else
			callListeners(self, event, nil)
		end
		return true
	end
	switch:addEventListener("touch", switch)
	return view
end

-- The on/off switch of the ios7 theme: three background images and a
-- handle that slides; a tap toggles.
local function newSevenOnOff(switch, opt, sheet)
	local view = display.newGroup()
	switch:insert(view)
	local background = display.newGroup()
	view:insert(background)
	local onView = display.newImageRect(background, sheet, 60, 51, 31)
	local interView = display.newImageRect(background, sheet, 58, 51, 31)
	local offView = display.newImageRect(background, sheet, 59, 51, 31)
	local handle = display.newImageRect(view, sheet, 63, 40, 40)
	view._onView, view._interView, view._offView, view._handle = onView, interView, offView, handle
	local onX = 51 * 0.5 - 40 * 0.5 + 4
	local offX = -onX

	local function cancel()
		for _, key in ipairs({ "_transition", "_handleTransition", "_backgroundTransition" }) do
			if view[key] then
				transition.cancel(view[key])
				view[key] = nil
			end
		end
		onView.xScale, onView.yScale, onView.alpha = 1, 1, 1
		interView.xScale, interView.yScale, interView.alpha = 1, 1, 1
		offView.xScale, offView.yScale, offView.alpha = 1, 1, 1
	end

	local function showAt(isOn)
		onView.isVisible = isOn
		interView.isVisible = false
		offView.isVisible = not isOn
		handle.x = isOn and onX or offX
	end
	showAt(opt.initialSwitchState)

	local function animateTo(isOn, time, onDone)
		cancel()
		interView.isVisible = true
		if isOn then
			offView.isVisible = true
			onView.isVisible = false
			view._backgroundTransition = transition.to(offView, { xScale = 0.1, yScale = 0.1, time = 250,
				onComplete = function()
					view._backgroundTransition = nil
					offView.isVisible = false
					offView.xScale, offView.yScale = 1, 1
					onView.isVisible = true
					view._transition = transition.to(interView, { alpha = 0, time = 100, onComplete = function()
						view._transition = nil
						interView.isVisible = false
						interView.alpha = 1
					end })
				end })
		else
			onView.isVisible = true
			offView.isVisible = false
			view._backgroundTransition = transition.to(onView, { alpha = 0, time = 100,
				onComplete = function()
					view._backgroundTransition = nil
					onView.isVisible = false
					onView.alpha = 1
					offView.isVisible = true
					view._transition = transition.to(interView, { xScale = 0.1, yScale = 0.1, time = 250, onComplete = function()
						view._transition = nil
						interView.isVisible = false
						interView.xScale, interView.yScale = 1, 1
					end })
				end })
		end
		view._handleTransition = transition.to(handle, { x = isOn and onX or offX, time = time,
			onComplete = function()
				view._handleTransition = nil
				if onDone then
					onDone()
				end
			end })
	end

	defineSetState(switch, function(self, isAnimated)
		if isAnimated then
			animateTo(self.isOn, 200)
		else
			cancel()
			showAt(self.isOn)
		end
	end)

	function switch:touch(event)
		local phase = event.phase
		if phase == "began" then
			callListeners(self, event, "press")
		elseif phase == "ended" then
			self.isOn = not self.isOn
			local copy = widget._copyEvent(event)
			animateTo(self.isOn, 200, function()
				if not self._isRemoved then
					callListeners(self, copy, "release")
				end
			end)
		else
			callListeners(self, event, nil)
		end
		return true
	end
	switch:addEventListener("touch", switch)

	function view:_cancel()
		cancel()
	end
	return view
end

-- The on/off switch of the other looks: a masked background, an overlay
-- and a handle; holo themes toggle on a tap, the others follow the finger.
local function newSlidingOnOff(switch, opt, sheet, isHolo)
	local view = display.newGroup()
	switch:insert(view)
	local background = display.newImageRect(view, sheet, opt.onOffBackgroundFrame, opt.onOffBackgroundWidth,
		opt.onOffBackgroundHeight)
	local overlay = display.newImageRect(view, sheet, opt.onOffOverlayFrame, opt.onOffOverlayWidth, opt.onOffOverlayHeight)
	local handle = display.newSprite(view, sheet, {
		{ name = "off", start = opt.onOffHandleDefaultFrame, count = 1 },
		{ name = "on", start = opt.onOffHandleOverFrame, count = 1 },
	})
	handle:setSequence("off")
	local mask
	if opt.onOffMask then
		mask = graphics.newMask(opt.onOffMask, opt.baseDir)
		if mask then
			background:setMask(mask)
		end
	end
	view._handle, view._overlay, view._mask = handle, overlay, mask
	local startRange = -math.floor((opt.onOffOverlayWidth - handle.contentWidth) * 0.5 + 0.5)
	local endRange = -startRange
	view._startRange, view._endRange = startRange, endRange
	local slideTime = isHolo and 2 or 200

	local function positionFor(isOn)
		if isHolo then
			isOn = not isOn
		end
		return isOn and endRange or startRange
	end

	local function setPosition(x)
		handle.x = x
		background.x = x
		if mask then
			background.maskX = -x
		end
	end
	setPosition(positionFor(opt.initialSwitchState))

	local function cancel()
		if view._transition then
			transition.cancel(view._transition)
			view._transition = nil
		end
		if view._handleTransition then
			transition.cancel(view._handleTransition)
			view._handleTransition = nil
		end
	end

	local function slideTo(isOn, time, onDone)
		cancel()
		local x = positionFor(isOn)
		local params = { x = x, time = time }
		if mask then
			view._transition = transition.to(background, { x = x, maskX = -x, time = time })
		else
			view._transition = transition.to(background, params)
		end
		view._handleTransition = transition.to(handle, { x = x, time = time, onComplete = function()
			view._handleTransition = nil
			view._transition = nil
			if onDone then
				onDone()
			end
		end })
	end

	defineSetState(switch, function(self, isAnimated)
		if isAnimated then
			slideTo(self.isOn, slideTime)
		else
			cancel()
			setPosition(positionFor(self.isOn))
		end
	end)

	function switch:touch(event)
		local phase = event.phase
		if isHolo then
			if phase == "began" then
				callListeners(self, event, "press")
			elseif phase == "ended" then
				self.isOn = not self.isOn
				local copy = widget._copyEvent(event)
				slideTo(self.isOn, slideTime, function()
					if not self._isRemoved then
						callListeners(self, copy, "release")
					end
				end)
			else
				callListeners(self, event, nil)
			end
			return true
		end
		local localX = self:contentToLocal(event.x, event.y)
		if phase == "began" then
			cancel()
			display.getCurrentStage():setFocus(self, event.id)
			view._isFocus = true
			view._offset = localX - handle.x
			view._startX = event.x
			handle:setSequence("on")
			callListeners(self, event, "press")
		elseif view._isFocus then
			if phase == "moved" then
				setPosition(math.max(startRange, math.min(endRange, localX - view._offset)))
				callListeners(self, event, nil)
			elseif phase == "ended" or phase == "cancelled" then
				if math.abs(event.x - (view._startX or event.x)) < 5 then
					self.isOn = not self.isOn
				else
					self.isOn = handle.x >= 0
				end
				local copy = widget._copyEvent(event)
				slideTo(self.isOn, slideTime, function()
					if not self._isRemoved then
						callListeners(self, copy, "release")
					end
				end)
				handle:setSequence("off")
				display.getCurrentStage():setFocus(nil, event.id)
				view._isFocus = false
			end
		end
		return true
	end
	switch:addEventListener("touch", switch)

	function view:_cancel()
		cancel()
	end
	return view
end

function M.new(options, themeOptions)
	local custom = options or {}
	local style = custom.style or "onOff"
	local theme = themeOptions or {}
	-- Radio buttons and checkboxes use their own entries of the theme.
	if (style == "radio" or style == "checkbox") and type(theme[style]) == "table" then
		theme = theme[style]
	end
	widget._checkRequirements(custom, theme, widgetName)

	local opt = {}
	widget._readPosition(opt, custom)
	opt.id = custom.id or "widget_switch"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.initialSwitchState = custom.initialSwitchState or false
	local isCustom = custom.sheet ~= nil
	local useTheme = not isCustom

	local sheet = widget._sheetFor(custom, theme)

	local switch = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "switch" })
	switch.isOn = opt.initialSwitchState
	switch._style = style
	switch._imageSheet = sheet

	local view
	if style == "radio" or style == "checkbox" then
		opt.width = custom.width or theme.width or 20
		opt.height = custom.height or theme.height or 20
		if not opt.width then
			error("ERROR: widget.newSwitch: width expected, got nil", 3)
		end
		if not opt.height then
			error("ERROR: widget.newSwitch: height expected, got nil", 3)
		end
		opt.frameOn = custom.frameOn
		opt.frameOff = custom.frameOff
		if not opt.frameOn and not opt.frameOff and theme.data then
			opt.frameOn = widget._getFrameIndex(theme, theme.frameOn)
			opt.frameOff = widget._getFrameIndex(theme, theme.frameOff)
		end
		view = newToggle(switch, opt, sheet)
		if display.getDefault("graphicsCompatibility") == 1 and switch.setReferencePoint then
			switch:setReferencePoint(display.CenterReferencePoint)
		end
	else
		local isSeven = widget.themeName == "widget_theme_ios7" and not isCustom
		if isSeven then
			view = newSevenOnOff(switch, opt, sheet)
		else
			opt.onOffBackgroundWidth = custom.onOffBackgroundWidth or theme.backgroundWidth
			opt.onOffBackgroundHeight = custom.onOffBackgroundHeight or theme.backgroundHeight
			opt.onOffOverlayWidth = custom.onOffOverlayWidth or theme.overlayWidth
			opt.onOffOverlayHeight = custom.onOffOverlayHeight or theme.overlayHeight
			if not opt.onOffBackgroundWidth then
				error("ERROR: widget.newSwitch: backgroundWidth expected, got nil", 3)
			end
			if not opt.onOffBackgroundHeight then
				error("ERROR: widget.newSwitch: backgroundHeight expected, got nil", 3)
			end
			if not opt.onOffOverlayWidth then
				error("ERROR: widget.newSwitch: overlayWidth expected, got nil", 3)
			end
			if not opt.onOffOverlayHeight then
				error("ERROR: widget.newSwitch: overlayHeight expected, got nil", 3)
			end
			opt.onOffBackgroundFrame = widget._frameFor(custom, useTheme and theme, "onOffBackgroundFrame", "backgroundFrame")
			opt.onOffOverlayFrame = widget._frameFor(custom, useTheme and theme, "onOffOverlayFrame", "overlayFrame")
			opt.onOffHandleDefaultFrame = widget._frameFor(custom, useTheme and theme, "onOffHandleDefaultFrame", "handleDefaultFrame")
			opt.onOffHandleOverFrame = widget._frameFor(custom, useTheme and theme, "onOffHandleOverFrame", "handleOverFrame")
			opt.onOffMask = custom.onOffMask or theme.mask
			local isHolo = widget.isHolo() == true and not isCustom
			view = newSlidingOnOff(switch, opt, sheet, isHolo)
		end
	end
	view._onPress = custom.onPress
	view._onRelease = custom.onRelease
	view._onEvent = custom.onEvent
	switch._view = view

	function switch:_finalize()
		self._isRemoved = true
		if view._cancel then
			view:_cancel()
		end
		widget._releaseFocus(view)
	end

	switch.x, switch.y = widget._calculatePosition(switch, opt)
	return switch
end

return M
