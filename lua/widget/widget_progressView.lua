-- widget_progressView: a horizontal progress bar. An outer track of three
-- pieces and an inner fill of three pieces whose middle grows with the
-- progress (0 to 1), optionally animated.

local widget = require("widget")

local M = {}

local widgetName = "widget.newProgressView"

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, widgetName)

	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width
	if not opt.width then
		error("ERROR: widget.newProgressView: width expected, got nil", 3)
	end
	opt.id = custom.id or "widget_progressView"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.isAnimated = custom.isAnimated or false
	local useTheme = not custom.sheet
	if custom.sheet then
		opt.fillXOffset = custom.fillXOffset or 0
		opt.fillYOffset = custom.fillYOffset or 0
	else
		opt.fillXOffset = theme.fillXOffset or 0
		opt.fillYOffset = theme.fillYOffset or 0
	end
	opt.fillWidth = custom.fillWidth or theme.fillWidth
	opt.fillHeight = custom.fillHeight or theme.fillHeight
	opt.fillOuterWidth = custom.fillOuterWidth or theme.fillOuterWidth
	opt.fillOuterHeight = custom.fillOuterHeight or theme.fillOuterHeight
	if not opt.fillWidth then
		error("ERROR: widget.newProgressView: fillWidth expected, got nil", 3)
	end
	if not opt.fillHeight then
		error("ERROR: widget.newProgressView: fillHeight expected, got nil", 3)
	end
	if not opt.fillOuterWidth then
		error("ERROR: widget.newProgressView: outerWidth expected, got nil", 3)
	end
	if not opt.fillOuterHeight then
		error("ERROR: widget.newProgressView: outerHeight expected, got nil", 3)
	end
	local frames = {}
	for _, key in ipairs({ "fillOuterLeftFrame", "fillOuterMiddleFrame", "fillOuterRightFrame",
		"fillInnerLeftFrame", "fillInnerMiddleFrame", "fillInnerRightFrame" }) do
		frames[key] = widget._frameFor(custom, theme, key)
	end
	local sheet = widget._sheetFor(custom, theme)

	local view = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "progressView" })
	local outerW, outerH = opt.fillOuterWidth, opt.fillOuterHeight
	local fillW, fillH = opt.fillWidth, opt.fillHeight
	local span = opt.width - 2 * outerW - 2 * opt.fillXOffset

	local function image(frame, w, h)
		local object = display.newImageRect(view, sheet, frame, w, h)
		object.anchorX, object.anchorY = 0, 0
		return object
	end

	local outerLeft = image(frames.fillOuterLeftFrame, outerW, outerH)
	outerLeft.x, outerLeft.y = 0, 0
	local outerMiddle = image(frames.fillOuterMiddleFrame, math.max(opt.width - 2 * outerW, 1), outerH)
	outerMiddle.x, outerMiddle.y = outerW, 0
	local outerRight = image(frames.fillOuterRightFrame, outerW, outerH)
	outerRight.x, outerRight.y = outerW + outerMiddle.width, 0

	local fillLeft = image(frames.fillInnerLeftFrame, fillW, fillH)
	fillLeft.x, fillLeft.y = opt.fillXOffset, opt.fillYOffset
	local fillMiddle = image(frames.fillInnerMiddleFrame, 1, fillH)
	fillMiddle.x, fillMiddle.y = fillLeft.x + fillW, opt.fillYOffset
	local fillRight = image(frames.fillInnerRightFrame, fillW, fillH)
	fillRight.x, fillRight.y = fillMiddle.x + 1, opt.fillYOffset

	view._outerLeft, view._outerMiddle, view._outerRight = outerLeft, outerMiddle, outerRight
	view._fillLeft, view._fillMiddle, view._fillRight = fillLeft, fillMiddle, fillRight
	view._fillXOffset, view._fillYOffset = opt.fillXOffset, opt.fillYOffset
	view._fillOuterWidth = outerW
	view._isAnimated = opt.isAnimated
	view._currentProgress = 0
	view._currentPercent = span
	view._imageSheet = sheet
	view._span = span
	view._fillWidth = fillW

	local function cancelAnimations()
		if view._middleTween then
			transition.cancel(view._middleTween)
			view._middleTween = nil
		end
		if view._rightTween then
			transition.cancel(view._rightTween)
			view._rightTween = nil
		end
	end

	local function showFill(visible)
		fillLeft.isVisible = visible
		fillMiddle.isVisible = visible
		fillRight.isVisible = visible
	end

	function view:setProgress(progress)
		progress = tonumber(progress) or 0
		if progress > 1 then
			progress = 1
		end
		if progress <= 0 then
			cancelAnimations()
			showFill(false)
			self._currentProgress = 0
			if self._isAnimated then
				self._currentPercent = 0
			end
			return
		end
		if progress < 0.01 then
			-- Too little to draw a fill: an empty bar, never a negative width.
			cancelAnimations()
			fillMiddle.width = 1
			fillMiddle.isVisible = false
			fillRight.x = fillMiddle.x + 1
			return
		end
		if self._currentPercent <= 0 then
			fillMiddle.width = 1
		end
		showFill(true)
		self._currentProgress = progress
		local length = math.max(self._span * progress, 1)
		self._currentPercent = length
		local rightX = math.floor(fillLeft.x + length + fillW)
		cancelAnimations()
		if self._isAnimated then
			self._middleTween = transition.to(fillMiddle, { width = length, onComplete = function() self._middleTween = nil end })
			self._rightTween = transition.to(fillRight, { x = rightX, onComplete = function() self._rightTween = nil end })
		else
			fillMiddle.width = length
			fillRight.x = rightX
		end
	end

	function view:getProgress()
		return self._currentProgress
	end

	function view:resizeView(width)
		outerMiddle.width = math.max(width - 2 * outerW, 1)
		outerRight.x = outerW + outerMiddle.width
		self._span = width - 2 * outerW - 2 * self._fillXOffset
		if self._currentProgress > 0 then
			local length = math.max(self._span * self._currentProgress, 1)
			self._currentPercent = length
			fillMiddle.width = length
			fillRight.x = math.floor(fillLeft.x + length + fillW)
		end
	end

	function view:_finalize()
		cancelAnimations()
	end

	view.x, view.y = widget._calculatePosition(view, opt)
	return view
end

return M
