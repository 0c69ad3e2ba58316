-- widget_button: a pressable button with a label. Its look is a nine-slice
-- image-sheet button (the themed default), a two-frame image-sheet button,
-- a two-image button, a vector shape, or text only; all share one touch
-- handler and the same events.

local widget = require("widget")

local M = {}

local widgetName = "widget.newButton"

local nineSliceNames = {
	"topLeft", "topMiddle", "topRight",
	"middleLeft", "middle", "middleRight",
	"bottomLeft", "bottomMiddle", "bottomRight",
}

local isGraphicsV1 = widget._isGraphicsV1

local function setColor(object, method, color)
	if object and type(color) == "table" and object[method] then
		object[method](object, unpack(color))
	end
end

local function labelColors(options, themeOptions)
	local color = widget._copyColor(options.labelColor or (themeOptions and themeOptions.labelColor))
	if type(color) ~= "table" then
		color = { default = { 0, 0, 0 }, over = { 0, 0, 0 } }
	end
	color.default = color.default or { 0, 0, 0 }
	color.over = color.over or widget._copyColor(color.default)
	if isGraphicsV1() then
		widget._convertColorToV1(color.default)
		widget._convertColorToV1(color.over)
	end
	return color
end

local function stateColors(color, fallback)
	color = widget._copyColor(color)
	if type(color) ~= "table" then
		color = { default = fallback, over = fallback }
	end
	color.default = color.default or fallback
	color.over = color.over or widget._copyColor(color.default)
	if isGraphicsV1() then
		widget._convertColorToV1(color.default)
		widget._convertColorToV1(color.over)
	end
	return color
end

local function newLabel(options, view)
	local label
	local textOptions = { text = options.label, x = 0, y = 0, font = options.font, fontSize = options.fontSize }
	if options.emboss then
		label = display.newEmbossedText(textOptions)
	else
		label = display.newText(textOptions)
	end
	setColor(label, "setFillColor", view._labelColor.default)
	return label
end

local function setLabelText(label, text)
	if label.setText then
		label:setText(text)
	else
		label.text = text
	end
end

-- Places the label of a button that is not nine-slice beside its main object.
local function alignLabelOn(view, object)
	local label = view._label
	if not label then
		return
	end
	local align = view._labelAlign
	if align == "left" then
		label.anchorX = 0
		label.x = object.x - object.contentWidth * 0.5 + 10 + view._labelXOffset
	elseif align == "right" then
		label.anchorX = 1
		label.x = object.x + object.contentWidth * 0.5 - 10 + view._labelXOffset
	else
		label.anchorX = 0.5
		label.x = object.x + view._labelXOffset
	end
	label.y = object.y + view._labelYOffset
end

local function alignNineSliceLabel(view)
	local label = view._label
	if not label then
		return
	end
	local align = view._labelAlign
	if align == "left" then
		label.anchorX = 0
		label.x = view._topLeft.x + view._topLeft.contentWidth * 0.5 + view._labelXOffset
	elseif align == "right" then
		label.anchorX = 1
		label.x = view._topRight.x - view._topRight.contentWidth * 0.5 + view._labelXOffset
	else
		label.anchorX = 0.5
		label.x = view._width * 0.5 + view._labelXOffset
	end
	label.y = math.max(view._height, 30) * 0.5 + view._labelYOffset
end

local function newPiece(parent, sheet, default, over)
	local sprite = display.newSprite(sheet, {
		{ name = "default", start = default, count = 1 },
		{ name = "over", start = over, count = 1 },
	})
	parent:insert(sprite)
	return sprite
end

-- The nine-slice kind: corners keep their size, the middles stretch.
local function createNineSlice(button, options, frames)
	local view = display.newGroup()
	local sheet = options.sheet
	view._width, view._height = options.width, options.height
	local pieces = {}
	for _, name in ipairs(nineSliceNames) do
		pieces[name] = newPiece(view, sheet, frames[name .. "Frame"], frames[name .. "OverFrame"])
	end
	view._topLeft, view._topMiddle, view._topRight = pieces.topLeft, pieces.topMiddle, pieces.topRight
	view._middleLeft, view._middle, view._middleRight = pieces.middleLeft, pieces.middle, pieces.middleRight
	view._bottomLeft, view._bottomMiddle, view._bottomRight = pieces.bottomLeft, pieces.bottomMiddle, pieces.bottomRight
	local width, height = options.width, options.height
	local leftW, rightW = pieces.topLeft.contentWidth, pieces.topRight.contentWidth
	local topH, bottomH = pieces.topLeft.contentHeight, pieces.bottomLeft.contentHeight
	local middleW = width - (leftW + rightW)
	local middleH = height - (topH + bottomH)
	local showMiddleColumn = middleW > 0
	local showMiddleRow = middleH > 0
	if not showMiddleColumn then
		middleW = 0
	end
	if not showMiddleRow then
		middleH = 0
	end
	-- Stretched sizes, kept across state changes.
	view._stretch = {}
	local columns = { { "Left", leftW }, { "Middle", middleW }, { "Right", rightW } }
	local rows = { { "top", topH }, { "middle", middleH }, { "bottom", bottomH } }
	local y = 0
	for _, row in ipairs(rows) do
		local x = 0
		for _, column in ipairs(columns) do
			local name = row[1] .. column[1]
			if name == "middleMiddle" then
				name = "middle"
			end
			local piece = pieces[name]
			local w, h = column[2], row[2]
			if column[1] == "Middle" or row[1] == "middle" then
				if w > 0 and h > 0 then
					piece.width, piece.height = w, h
					view._stretch[piece] = { w, h }
				else
					piece.isVisible = false
				end
			end
			piece.x = x + w * 0.5
			piece.y = y + h * 0.5
			x = x + w
		end
		y = y + row[2]
	end
	view._height = height
	button:insert(view)
	view._buttonKind = "nineSlice"
	return view
end

local function createTwoFrame(button, options)
	local sprite = display.newSprite(options.sheet, {
		{ name = "default", start = options.defaultFrame, count = 1 },
		{ name = "over", start = options.overFrame, count = 1 },
	})
	if options.width and options.height then
		sprite.width, sprite.height = options.width, options.height
	end
	sprite.x, sprite.y = sprite.contentWidth * 0.5, sprite.contentHeight * 0.5
	button:insert(sprite)
	sprite._buttonKind = "twoFrame"
	return sprite
end

local function newImage(file, baseDir, width, height)
	if width and height then
		return display.newImageRect(file, baseDir, width, height)
	end
	return display.newImage(file, baseDir)
end

local function createTwoImage(button, options)
	local default = newImage(options.defaultFile, options.baseDir, options.width, options.height)
	if not default then
		error("ERROR: " .. widgetName .. ": could not load defaultFile '" .. tostring(options.defaultFile) .. "'", 0)
	end
	local over = newImage(options.overFile, options.baseDir, options.width, options.height)
	if not over then
		default:removeSelf()
		error("ERROR: " .. widgetName .. ": could not load overFile '" .. tostring(options.overFile) .. "'", 0)
	end
	default.x, default.y = default.contentWidth * 0.5, default.contentHeight * 0.5
	over.x, over.y = default.x, default.y
	over.isVisible = false
	button:insert(default)
	button:insert(over)
	default._over = over
	default._buttonKind = "twoImage"
	return default
end

local function createShape(button, options)
	local shape = string.lower(options.shape)
	local width, height = options.width or 150, options.height or 50
	local object
	if shape == "rect" or shape == "rectangle" then
		object = display.newRect(0, 0, width, height)
	elseif shape == "roundedrect" or shape == "roundedrectangle" then
		object = display.newRoundedRect(0, 0, width, height, options.cornerRadius or 4)
	elseif shape == "circle" then
		object = display.newCircle(0, 0, options.radius or 50)
	elseif shape == "polygon" then
		object = display.newPolygon(0, 0, options.vertices or { -20, -25, 20, 0, -20, 25 })
	else
		object = display.newRect(0, 0, 150, 50)
	end
	object.x, object.y = object.contentWidth * 0.5, object.contentHeight * 0.5
	button:insert(object)
	object._buttonKind = "shape"
	return object
end

local function setState(button, state)
	local view = button._view
	view._pressedState = state
	local kind = view._buttonKind
	if kind == "nineSlice" then
		for _, name in ipairs(nineSliceNames) do
			local piece = view["_" .. name]
			piece:setSequence(state)
			local size = view._stretch[piece]
			if size then
				piece.width, piece.height = size[1], size[2]
			end
		end
	elseif kind == "twoFrame" then
		view:setSequence(state)
	elseif kind == "twoImage" then
		view.isVisible = state ~= "over"
		view._over.isVisible = state == "over"
	elseif kind == "shape" then
		setColor(view, "setFillColor", view._fillColor[state])
		if view._hasStroke then
			setColor(view, "setStrokeColor", view._strokeColor[state])
		end
	end
	if view._label then
		setColor(view._label, "setFillColor", view._labelColor[state])
	end
end

local function fadeTarget(button)
	local view = button._view
	return view._label or view
end

local function fadeTo(button, alpha)
	local view = button._view
	if not view._hasAlphaFade or view._hasCustomLabelColor then
		return
	end
	local target = fadeTarget(button)
	if view._fade then
		transition.cancel(view._fade)
	end
	view._fade = transition.to(target, { alpha = alpha, time = 50 })
end

local function releaseFocus(button)
	if button._focusId ~= nil or button._isFocus then
		display.getCurrentStage():setFocus(nil, button._focusId)
	end
	button._isFocus = false
	button._focusId = nil
end

local function touch(self, event)
	local view = self._view
	if not view or self._isRemoved then
		return true
	end
	local phase = event.phase
	if not view._isEnabled then
		-- A button disabled while pressed (often from its own onPress) still
		-- lets go of the touch it holds and shows its normal look again.
		if self._isFocus and (phase == "ended" or phase == "cancelled") then
			releaseFocus(self)
			setState(self, "default")
			fadeTo(self, 1)
		end
		return true
	end
	local hasEvent = type(view._onEvent) == "function"
	if phase == "began" then
		setState(self, "over")
		fadeTo(self, 0.5)
		if not hasEvent and type(view._onPress) == "function" then
			view._onPress(event)
		end
		if self._isRemoved then
			return true
		end
		if self.parent then
			display.getCurrentStage():setFocus(self, event.id)
			self._isFocus = true
			self._focusId = event.id
		end
	elseif self._isFocus then
		local inside = widget._isWithinBounds(view.parent or self, event)
		if phase == "moved" then
			if not inside then
				if view._pressedState ~= "default" then
					setState(self, "default")
					fadeTo(self, 1)
				end
			elseif view._pressedState ~= "over" then
				setState(self, "over")
				fadeTo(self, 0.5)
			end
		elseif phase == "ended" or phase == "cancelled" then
			if inside and not hasEvent and type(view._onRelease) == "function" then
				view._onRelease(event)
			end
			if self._isRemoved then
				return true
			end
			setState(self, "default")
			fadeTo(self, 1)
			releaseFocus(self)
		end
	end
	if hasEvent and not self._isRemoved then
		if phase == "ended" and not widget._isWithinBounds(view.parent or self, event) then
			event.phase = "cancelled"
		end
		view._onEvent(event)
	end
	return true
end

local function realign(button)
	local view = button._view
	if view._buttonKind == "nineSlice" then
		alignNineSliceLabel(view)
	elseif view._buttonKind ~= "text" then
		alignLabelOn(view, view)
	end
end

function M.new(options, themeOptions)
	local custom = options or {}
	widget._checkRequirements(custom, themeOptions, widgetName)

	local opt = {}
	widget._readPosition(opt, custom)
	opt.id = custom.id or "widget_button"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.label = custom.label or ""
	opt.font = custom.font or (themeOptions and themeOptions.font) or native.systemFont
	opt.fontSize = custom.fontSize or (themeOptions and themeOptions.fontSize) or 14
	opt.labelAlign = custom.labelAlign or "center"
	opt.labelXOffset = custom.labelXOffset or 0
	opt.labelYOffset = custom.labelYOffset or 0
	if type(custom.emboss) == "boolean" then
		opt.emboss = custom.emboss
	else
		opt.emboss = (themeOptions and themeOptions.emboss) or false
	end
	opt.isEnabled = custom.isEnabled ~= false
	opt.textOnly = custom.textOnly or false
	opt.shape = custom.shape
	opt.cornerRadius = custom.cornerRadius or 4
	opt.radius = custom.radius or 50
	opt.vertices = custom.vertices or { -20, -25, 20, 0, -20, 25 }
	opt.strokeWidth = custom.strokeWidth
	opt.onPress = custom.onPress
	opt.onRelease = custom.onRelease
	opt.onEvent = custom.onEvent
	opt.defaultFile = custom.defaultFile
	opt.overFile = custom.overFile
	opt.defaultFrame = widget._frameFor(custom, themeOptions, "defaultFrame")
	opt.overFrame = widget._frameFor(custom, themeOptions, "overFrame")
	local frames = {}
	local allNine = true
	for _, name in ipairs(nineSliceNames) do
		for _, suffix in ipairs({ "Frame", "OverFrame" }) do
			local key = name .. suffix
			frames[key] = widget._frameFor(custom, themeOptions, key)
			if not frames[key] then
				allNine = false
			end
		end
	end

	local isImage = opt.defaultFile or opt.overFile
	local kind
	if not opt.defaultFrame and not opt.overFrame and not isImage and not opt.textOnly and not opt.shape and allNine then
		kind = "nineSlice"
		opt.width = custom.width or (themeOptions and themeOptions.width)
		opt.height = custom.height or (themeOptions and themeOptions.height)
		if not opt.width then
			error("ERROR: widget.newButton: width expected, got nil", 3)
		end
		if not opt.height then
			error("ERROR: widget.newButton: height expected, got nil", 3)
		end
		opt.sheet = custom.sheet
		if not opt.sheet then
			if not (themeOptions and themeOptions.sheet and themeOptions.data) then
				error("ERROR: widget.newButton: 9 piece frame or default/over frame definition expected, got nil", 3)
			end
			opt.sheet = graphics.newImageSheet(themeOptions.sheet, require(themeOptions.data):getSheet())
		end
	elseif (opt.defaultFrame or opt.overFrame) and not opt.shape then
		kind = "twoFrame"
		if not opt.defaultFrame then
			error("ERROR: widget.newButton: defaultFrame definition expected, got nil", 3)
		end
		opt.overFrame = opt.overFrame or opt.defaultFrame
		opt.sheet = custom.sheet
		if not opt.sheet then
			error("ERROR: widget.newButton: sheet definition expected, got nil", 3)
		end
		opt.width, opt.height = custom.width, custom.height
	elseif isImage and not opt.shape then
		kind = "twoImage"
		if not opt.defaultFile then
			error("ERROR: widget.newButton: defaultFile definition expected, got nil", 3)
		end
		opt.overFile = opt.overFile or opt.defaultFile
		opt.width, opt.height = custom.width, custom.height
	elseif opt.shape and not opt.textOnly then
		kind = "shape"
		opt.width = custom.width or 150
		opt.height = custom.height or 50
	elseif opt.textOnly then
		kind = "text"
	else
		error("ERROR: widget.newButton: 9 piece frame or default/over frame definition expected, got nil", 3)
	end

	local button = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "button" })

	local view
	if kind == "nineSlice" then
		view = createNineSlice(button, opt, frames)
	elseif kind == "twoFrame" then
		view = createTwoFrame(button, opt)
	elseif kind == "twoImage" then
		view = createTwoImage(button, opt)
	elseif kind == "shape" then
		view = createShape(button, opt)
		view._fillColor = stateColors(custom.fillColor, { 1, 1, 1, 1 })
		view._strokeColor = stateColors(custom.strokeColor, { 0, 0, 0, 1 })
		view._hasStroke = type(opt.strokeWidth) == "number" and opt.strokeWidth > 0
		setColor(view, "setFillColor", view._fillColor.default)
		if view._hasStroke then
			view.strokeWidth = opt.strokeWidth
			setColor(view, "setStrokeColor", view._strokeColor.default)
		end
	end

	local viewFields = {
		_isEnabled = opt.isEnabled,
		_pressedState = "default",
		_labelColor = labelColors(custom, themeOptions),
		_hasCustomLabelColor = custom.labelColor ~= nil,
		_labelAlign = opt.labelAlign,
		_labelXOffset = opt.labelXOffset,
		_labelYOffset = opt.labelYOffset,
		_fontSize = opt.fontSize,
		-- hasAlphaFade: only a theme fades the label on press.
		_hasAlphaFade = (themeOptions and themeOptions.alphaFade) or false,
		_onPress = opt.onPress,
		_onRelease = opt.onRelease,
		_onEvent = opt.onEvent,
	}

	local label = newLabel(opt, viewFields)
	if kind == "text" then
		view = label
		button:insert(label)
		label.x, label.y = label.contentWidth * 0.5 + opt.labelXOffset, label.contentHeight * 0.5 + opt.labelYOffset
		view._buttonKind = "text"
	elseif kind == "nineSlice" then
		view:insert(label)
	else
		button:insert(label)
	end
	for k, v in pairs(viewFields) do
		view[k] = v
	end
	view._label = label
	if view._hasAlphaFade and view._hasCustomLabelColor then
		view._hasAlphaFade = false
	end
	button._view = view
	button._imageSheet = opt.sheet
	realign(button)

	if isGraphicsV1() and button.setReferencePoint then
		button:setReferencePoint(display.CenterReferencePoint)
	end
	button.x, button.y = widget._calculatePosition(button, opt)

	button.touch = touch
	button:addEventListener("touch", button)

	function button:setLabel(text)
		local view = self._view
		if view._label then
			setLabelText(view._label, text)
			if view._labelAlign ~= "center" then
				realign(self)
			end
		end
	end

	function button:getLabel()
		local view = self._view
		return view._label and view._label.text or nil
	end

	function button:setEnabled(enabled)
		self._view._isEnabled = enabled
	end

	function button:setFillColor(...)
		local view = self._view
		if view._buttonKind == "nineSlice" then
			for _, name in ipairs(nineSliceNames) do
				view["_" .. name]:setFillColor(...)
			end
		elseif view.setFillColor and view ~= view._label then
			view:setFillColor(...)
		end
	end

	function button:setStrokeColor(...)
		local view = self._view
		if view._buttonKind == "shape" and view.setStrokeColor then
			view:setStrokeColor(...)
		end
	end

	function button:_setState(state)
		setState(self, state)
	end

	function button:_loseFocus()
		setState(self, "default")
		fadeTo(self, 1)
	end

	function button:_finalize()
		self._isRemoved = true
		local view = self._view
		if view and view._fade then
			transition.cancel(view._fade)
			view._fade = nil
		end
		-- A button removed during its own event lets go of its touch.
		if self._isFocus then
			releaseFocus(self)
		end
		self._imageSheet = nil
	end

	return button
end

return M
