-- widget_slider: a horizontal or vertical track with a fill and a
-- draggable handle that sets a value from 0 to 100.

local widget = require("widget")

local M = {}

local widgetName = "widget.newSlider"

local function round(value)
	return math.floor(value + 0.5)
end

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, widgetName)

	local opt = {}
	widget._readPosition(opt, custom)
	opt.orientation = custom.orientation or "horizontal"
	opt.width = custom.width or theme.width
	opt.height = custom.height or theme.height
	if opt.orientation == "horizontal" then
		opt.width = opt.width or 200
		if not opt.width then
			error("ERROR: widget.newSlider: width expected, got nil", 3)
		end
	elseif opt.orientation == "vertical" then
		opt.height = opt.height or 200
		if not opt.height then
			error("ERROR: widget.newSlider: height expected, got nil", 3)
		end
	else
		error("ERROR: widget.newSlider: Unexpected orientation " .. widgetName .. " supports either 'horizontal' or 'vertical' for the orientation", 3)
	end
	opt.id = custom.id or "widget_slider"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.value = custom.value or 50
	opt.listener = custom.listener
	opt.frameWidth = custom.frameWidth or theme.frameWidth
	opt.frameHeight = custom.frameHeight or theme.frameHeight
	opt.handleWidth = custom.handleWidth or theme.handleWidth
	opt.handleHeight = custom.handleHeight or theme.handleHeight
	local frames = {}
	for _, key in ipairs({ "leftFrame", "middleFrame", "rightFrame", "fillFrame", "topFrame", "middleVerticalFrame",
		"bottomFrame", "fillVerticalFrame", "handleFrame" }) do
		frames[key] = widget._frameFor(custom, theme, key)
	end
	local sheet = widget._sheetFor(custom, theme)
	local isVertical = opt.orientation == "vertical"

	local slider = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir })
	local fw, fh = opt.frameWidth, opt.frameHeight
	local view = slider

	local function image(frame, w, h)
		return display.newImageRect(slider, sheet, frame, w, h)
	end

	local length = isVertical and opt.height or opt.width
	local endLength = isVertical and fh or fw
	local middleLength = math.max(length - 2 * endLength, 1)
	view._length = length
	view._endLength = endLength
	view._middleLength = middleLength

	local first, middle, last, fill
	if isVertical then
		first = image(frames.topFrame, fw, fh)
		middle = image(frames.middleVerticalFrame, fw, middleLength)
		last = image(frames.bottomFrame, fw, fh)
		fill = image(frames.fillVerticalFrame, fw, 1)
		first.x, first.y = 0, fh * 0.5
		middle.x, middle.y = 0, fh + middleLength * 0.5
		last.x, last.y = 0, fh + middleLength + fh * 0.5
		fill.anchorY = 1
		fill.x = 0
		view._top, view._bottom = first, last
	else
		first = image(frames.leftFrame, fw, fh)
		middle = image(frames.middleFrame, middleLength, fh)
		last = image(frames.rightFrame, fw, fh)
		fill = image(frames.fillFrame, 1, fh)
		first.x, first.y = fw * 0.5, 0
		middle.x, middle.y = fw + middleLength * 0.5, 0
		last.x, last.y = fw + middleLength + fw * 0.5, 0
		fill.anchorX = 0
		fill.y = 0
		view._left, view._right = first, last
	end
	local handle = image(frames.handleFrame, opt.handleWidth, opt.handleHeight)
	view._middle, view._fill, view._handle = middle, fill, handle
	view._width = opt.width
	view._height = isVertical and opt.height or nil
	view._listener = opt.listener
	view._imageSheet = sheet
	slider._imageSheet = sheet

	-- Positions along the track: the inner edges of the end pieces.
	local startEdge = endLength
	local endEdge = endLength + middleLength

	local function place(percent)
		view._currentPercent = percent
		local d = middleLength * percent / 100
		if isVertical then
			fill.y = endEdge
			if percent < 1 then
				fill.height = 1
				handle.x, handle.y = 0, endEdge
			else
				fill.height = math.max(d, 1)
				handle.x, handle.y = 0, endEdge - d
			end
		else
			fill.x = startEdge
			if percent < 1 then
				fill.width = 1
				handle.x, handle.y = startEdge, 0
			else
				fill.width = math.max(d, 1)
				handle.x, handle.y = startEdge + d, 0
			end
		end
	end

	function slider:setValue(value)
		value = math.max(0, math.min(100, tonumber(value) or 0))
		self.value = round(value)
		place(value)
	end
	slider:setValue(opt.value)

	function slider:touch(event)
		local phase = event.phase
		local localX, localY = self:contentToLocal(event.x, event.y)
		event.target = handle
		if phase == "began" then
			local bounds = handle.contentBounds
			local inside
			if isVertical then
				inside = event.y > bounds.yMin and event.y < bounds.yMax
			else
				inside = event.x > bounds.xMin and event.x < bounds.xMax
			end
			if inside then
				display.getCurrentStage():setFocus(self, event.id)
				view._isFocus = true
				if isVertical then
					view._offset = localY - handle.y
				else
					view._offset = localX - handle.x
				end
			end
		elseif view._isFocus then
			if phase == "moved" then
				local position
				if isVertical then
					position = math.max(startEdge, math.min(endEdge, localY - view._offset))
					handle.y = position
					local d = position - startEdge
					local percent = 100 - d * 100 / middleLength
					view._currentPercent = percent
					fill.y = endEdge
					fill.height = math.max(endEdge - position, 1)
				else
					position = math.max(startEdge, math.min(endEdge, localX - view._offset))
					handle.x = position
					local d = position - startEdge
					view._currentPercent = d * 100 / middleLength
					fill.x = startEdge
					fill.width = math.max(d, 1)
				end
				self.value = round(view._currentPercent)
			elseif phase == "ended" or phase == "cancelled" then
				self.value = round(view._currentPercent)
				display.getCurrentStage():setFocus(nil, event.id)
				view._isFocus = false
			end
		end
		if type(view._listener) == "function" then
			view._listener({ name = event.name, phase = phase, value = round(view._currentPercent), target = self })
		end
		return true
	end
	slider:addEventListener("touch", slider)

	function slider:_finalize()
		widget._releaseFocus(view)
	end

	-- The slider keeps its track where the options put it, whatever the
	-- handle adds to its bounds.
	slider.anchorChildren = false
	if isVertical then
		slider.x = opt.x or (opt.left + fw * 0.5)
		slider.y = opt.y and (opt.y - opt.height * 0.5) or opt.top
	else
		slider.x = opt.x and (opt.x - opt.width * 0.5) or opt.left
		slider.y = opt.y or (opt.top + fh * 0.5)
	end
	return slider
end

return M
