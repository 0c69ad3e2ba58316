-- widget_searchField: a rounded search box. A three-piece frame, a
-- magnifying-glass icon, a cancel button and a native text field laid over
-- the frame and kept in place while the widget moves.

local widget = require("widget")

local M = {}

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, "widget.newSearchField")
	local isSeven = widget.isSeven()

	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width or 150
	opt.height = custom.height or 60
	opt.id = custom.id or "widget_searchField"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.placeholder = custom.placeholder or ""
	opt.textFieldXOffset = custom.textFieldXOffset or 0
	opt.textFieldYOffset = custom.textFieldYOffset or 0
	opt.textFieldWidth = custom.textFieldWidth or theme.textFieldWidth
	opt.textFieldHeight = custom.textFieldHeight or theme.textFieldHeight
	opt.cancelButtonXOffset = custom.cancelButtonXOffset or 0
	opt.cancelButtonYOffset = custom.cancelButtonYOffset or 0
	opt.listener = custom.listener
	opt.edgeWidth = custom.edgeWidth or theme.edgeWidth
	opt.edgeHeight = custom.edgeHeight or theme.edgeHeight
	opt.magnifyingGlassFrameWidth = custom.magnifyingGlassFrameWidth or theme.magnifyingGlassFrameWidth
	opt.magnifyingGlassFrameHeight = custom.magnifyingGlassFrameHeight or theme.magnifyingGlassFrameHeight
	opt.cancelFrameWidth = custom.cancelFrameWidth or theme.cancelFrameWidth
	opt.cancelFrameHeight = custom.cancelFrameHeight or theme.cancelFrameHeight
	if not opt.edgeWidth then
		error("ERROR: widget.newSearchField: edgeFrameWidth expected, got nil", 3)
	end
	if not opt.edgeHeight then
		error("ERROR: widget.newSearchField: edgeFrameHeight expected, got nil", 3)
	end
	if not opt.magnifyingGlassFrameWidth then
		error("ERROR: widget.newSearchField: magnifyingGlassFrameWidth expected, got nil", 3)
	end
	if not opt.magnifyingGlassFrameHeight then
		error("ERROR: widget.newSearchField: magnifyingGlassFrameHeight expected, got nil", 3)
	end
	if not opt.cancelFrameWidth then
		error("ERROR: widget.newSearchField: cancelFrameWidth expected, got nil", 3)
	end
	if not opt.cancelFrameHeight then
		error("ERROR: widget.newSearchField: cancelFrameHeight expected, got nil", 3)
	end
	local frames = {}
	for _, key in ipairs({ "leftFrame", "middleFrame", "rightFrame", "magnifyingGlassFrame", "cancelFrame" }) do
		frames[key] = widget._frameFor(custom, theme, key)
	end
	local sheet = widget._sheetFor(custom, theme)

	local field = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "searchField" })
	local view = field
	local edgeW, edgeH = opt.edgeWidth, opt.edgeHeight
	local left = display.newImageRect(field, sheet, frames.leftFrame, edgeW, edgeH)
	left.x, left.y = edgeW * 0.5, edgeH * 0.5
	local middle = display.newImageRect(field, sheet, frames.middleFrame, opt.width, edgeH)
	middle.x, middle.y = edgeW + opt.width * 0.5, edgeH * 0.5
	local right = display.newImageRect(field, sheet, frames.rightFrame, edgeW, edgeH)
	right.x, right.y = edgeW + opt.width + edgeW * 0.5, edgeH * 0.5

	local glass = display.newImageRect(field, sheet, frames.magnifyingGlassFrame, opt.magnifyingGlassFrameWidth,
		opt.magnifyingGlassFrameHeight)
	glass.x = left.x + edgeW * 0.5 + (isSeven and 10 or 0)
	glass.y = left.y

	local cancel = display.newImageRect(field, sheet, frames.cancelFrame, opt.magnifyingGlassFrameWidth,
		opt.magnifyingGlassFrameHeight)
	cancel.x = right.x + edgeW * 0.5 - cancel.contentWidth * 0.5 + opt.cancelButtonXOffset - (isSeven and 6 or 0)
	cancel.y = right.y + opt.cancelButtonYOffset
	cancel.isVisible = false
	view._magnifyingGlass, view._cancelButton = glass, cancel
	field._imageSheet = sheet

	field.x, field.y = widget._calculatePosition(field, opt)

	-- The native text field sits over the frame, in content coordinates.
	local textField = native.newTextField(0, 0, opt.textFieldWidth, opt.textFieldHeight)
	if not textField then
		error("ERROR: widget.newSearchField: could not make the native text field", 3)
	end
	textField._xOffset = left.x - glass.contentWidth + opt.textFieldXOffset
	textField._yOffset = left.y + opt.textFieldYOffset
	textField._listener = opt.listener
	do
		textField.isEditable = true
		textField.hasBackground = false
		textField.align = "left"
		textField.placeholder = opt.placeholder
	end
	view._textField = textField

	local function placeTextField()
		if not textField or not field.parent then
			return
		end
		local x, y = field:localToContent(0, 0)
		-- The field's own origin is its centre; the frame starts at its left.
		local originX = x - field.contentWidth * field.anchorX
		local originY = y - field.contentHeight * field.anchorY
		local fieldLeft = originX + textField._xOffset + glass.contentWidth
		textField.x = fieldLeft + opt.textFieldWidth * 0.5
		textField.y = originY + textField._yOffset
		view._originalX, view._originalY = field.x, field.y
		view._originalAnchorX, view._originalAnchorY = field.anchorX, field.anchorY
	end
	placeTextField()

	function textField:userInput(event)
		if event.phase == "editing" then
			cancel.isVisible = type(event.text) == "string" and #event.text > 0
		elseif event.phase == "submitted" then
			native.setKeyboardFocus(nil)
		end
		if type(self._listener) == "function" then
			self._listener(event)
		end
	end
	textField:addEventListener("userInput", textField)

	local function clear()
		textField.text = ""
		cancel.isVisible = false
		return true
	end
	function cancel:touch(event)
		if event.phase == "ended" then
			clear()
		end
		return true
	end
	cancel:addEventListener("touch", cancel)
	function cancel:tap()
		return clear()
	end
	cancel:addEventListener("tap", cancel)

	-- Once a frame: the native field follows the widget.
	view._textFieldTimer = timer.performWithDelay(0.01, function()
		if field.x ~= view._originalX or field.y ~= view._originalY or field.anchorX ~= view._originalAnchorX
			or field.anchorY ~= view._originalAnchorY then
			placeTextField()
		end
	end, 0)

	function field:_finalize()
		if view._textFieldTimer then
			timer.cancel(view._textFieldTimer)
			view._textFieldTimer = nil
		end
		if textField and textField.removeSelf then
			textField:removeSelf()
		end
		view._textField = nil
	end

	return field
end

return M
