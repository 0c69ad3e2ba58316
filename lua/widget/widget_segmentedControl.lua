-- widget_segmentedControl: a row of equally wide labelled segments of
-- which exactly one is active.

local widget = require("widget")

local M = { segmentWidth = 50 }

local widgetName = "widget.newSegmentedControl"

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, widgetName)
	local isSeven = widget.isSeven()

	local opt = {}
	widget._readPosition(opt, custom)
	opt.id = custom.id or "widget_segmentedControl"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.segments = custom.segments or { "One", "Two" }
	-- The last width given stays the default of later controls.
	M.segmentWidth = custom.segmentWidth or M.segmentWidth or 50
	opt.segmentWidth = M.segmentWidth
	opt.defaultSegment = custom.defaultSegment or 1
	if isSeven then
		opt.labelSize = custom.labelSize or 13
		opt.labelFont = custom.labelFont or native.systemFont
	else
		opt.labelSize = custom.labelSize or theme.labelSize or 12
		opt.labelFont = custom.labelFont or theme.labelFont or native.systemFont
	end
	opt.labelColor = widget._copyColor(custom.labelColor or theme.labelColor)
	opt.emboss = custom.emboss
	if opt.emboss == nil then
		opt.emboss = theme.emboss
	end
	opt.labelXOffset = custom.labelXOffset or theme.labelXOffset or 0
	opt.labelYOffset = custom.labelYOffset or theme.labelYOffset or 0
	opt.onPress = custom.onPress
	opt.segmentFrameWidth = custom.segmentFrameWidth or custom.width or theme.segmentFrameWidth or theme.width
	opt.segmentFrameHeight = custom.segmentFrameHeight or custom.height or theme.segmentFrameHeight or theme.height
	if not opt.segmentFrameWidth then
		error("ERROR:widget.newSegmentedControl: width or segmentFrameWidth expected, got nil", 3)
	end
	if not opt.segmentFrameHeight then
		error("ERROR:widget.newSegmentedControl: height or segmentFrameHeight expected, got nil", 3)
	end
	local frames = {}
	for _, key in ipairs({ "leftSegmentFrame", "leftSegmentSelectedFrame", "middleSegmentFrame",
		"middleSegmentSelectedFrame", "rightSegmentFrame", "rightSegmentSelectedFrame" }) do
		frames[key] = widget._frameFor(custom, theme, key)
	end
	if custom.dividerFrame and custom.dividerFrameWidth and custom.dividerFrameHeight then
		opt.dividerFrame = custom.dividerFrame
		opt.dividerFrameWidth, opt.dividerFrameHeight = custom.dividerFrameWidth, custom.dividerFrameHeight
	else
		opt.dividerFrame = theme.dividerFrame and widget._getFrameIndex(theme, theme.dividerFrame)
		opt.dividerFrameWidth, opt.dividerFrameHeight = theme.dividerFrameWidth, theme.dividerFrameHeight
	end
	local sheet = widget._sheetFor(custom, theme)

	local control = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir,
		widgetType = "segmentedControl" })
	local view = control
	local segW = opt.segmentWidth
	local edge = opt.segmentFrameWidth
	local height = opt.segmentFrameHeight
	local count = #opt.segments
	local total = segW * count

	local function sprite(name, offFrame, onFrame)
		local object = display.newSprite(control, sheet, {
			{ name = name .. "Off", start = offFrame, count = 1 },
			{ name = name .. "On", start = onFrame, count = 1 },
		})
		object:setSequence(name .. "Off")
		return object
	end

	local left = sprite("leftSegment", frames.leftSegmentFrame, frames.leftSegmentSelectedFrame)
	left.width, left.height = edge, height
	left.x, left.y = edge * 0.5, height * 0.5
	local middle = sprite("middleSegment", frames.middleSegmentFrame, frames.middleSegmentSelectedFrame)
	middle.width, middle.height = math.max(total - 2 * edge, 1), height
	middle.x, middle.y = edge + middle.width * 0.5, height * 0.5
	local right = sprite("rightSegment", frames.rightSegmentFrame, frames.rightSegmentSelectedFrame)
	right.width, right.height = edge, height
	right.x, right.y = total - edge * 0.5, height * 0.5
	local over = sprite("middleSegment", frames.middleSegmentFrame, frames.middleSegmentSelectedFrame)
	over:setSequence("middleSegmentOn")
	over.height = height
	over.anchorX = 0
	over.y = height * 0.5

	local labels, dividers = {}, {}
	for i = 1, count do
		local textOptions = { parent = control, text = tostring(opt.segments[i]), font = opt.labelFont, fontSize = opt.labelSize,
			x = left.x + opt.labelXOffset + segW * 0.5 + segW * (i - 1) - left.width * 0.5, y = left.y + opt.labelYOffset }
		local label
		if opt.emboss then
			label = display.newEmbossedText(textOptions)
		else
			label = display.newText(textOptions)
		end
		label.segmentName = opt.segments[i]
		labels[i] = label
		if i < count then
			local divider
			local x = left.x + segW * i - left.width * 0.5
			if opt.dividerFrame and opt.dividerFrameWidth and opt.dividerFrameHeight then
				divider = display.newImageRect(control, sheet, opt.dividerFrame, opt.dividerFrameWidth, opt.dividerFrameHeight)
			else
				divider = display.newRect(control, 0, 0, 1, 2)
				divider.isVisible = false
			end
			divider.x, divider.y = x, left.y
			dividers[i] = divider
		end
	end
	for i = 1, count do
		labels[i]:toFront()
	end
	for i = 1, count - 1 do
		dividers[i]:toFront()
	end

	view._leftSegment, view._middleSegment, view._rightSegment = left, middle, right
	view._segmentOver = over
	view._segmentLabels = labels
	view._segmentDividers = dividers
	view._segmentWidth = segW
	view._edgeWidth = edge
	view._totalSegments = count
	view._labelColor = opt.labelColor
	view._onPress = opt.onPress
	control._imageSheet = sheet

	local function colorLabels(active)
		local colors = view._labelColor
		for i, label in ipairs(labels) do
			if type(colors) == "table" and colors.default and colors.over then
				label:setFillColor(unpack(i == active and colors.over or colors.default))
			else
				label:setFillColor(1)
			end
		end
	end

	function control:setActiveSegment(index)
		index = math.max(1, math.min(count, math.floor(tonumber(index) or 1)))
		if index == 1 then
			left:setSequence("leftSegmentOn")
			right:setSequence("rightSegmentOff")
			over.width = math.max(segW - edge - 0.5, 1)
			over.x = edge
		elseif index == count then
			left:setSequence("leftSegmentOff")
			right:setSequence("rightSegmentOn")
			over.width = math.max(segW - edge, 1)
			over.x = total - edge - over.width
		else
			left:setSequence("leftSegmentOff")
			right:setSequence("rightSegmentOff")
			over.width = segW
			over.x = dividers[index - 1].x
		end
		over.height = height
		view._segmentNumber = index
		self.segmentNumber = index
		self.segmentLabel = opt.segments[index]
		colorLabels(index)
	end

	function control:getActiveSegment()
		return view._segmentNumber
	end

	function control:touch(event)
		local phase = event.phase
		local outer = self.parent and self.parent.parent
		if phase == "moved" and outer and outer._widgetType == "scrollView" and outer.takeFocus then
			outer:takeFocus(event)
			return true
		end
		if phase == "began" then
			local bounds = self.contentBounds
			for i = 1, count do
				local from = bounds.xMin + segW * (i - 1)
				local to = bounds.xMin + segW * i
				if event.x >= from and event.x <= to then
					self:setActiveSegment(i)
					if type(view._onPress) == "function" then
						event.target = self
						view._onPress(event)
					end
					break
				end
			end
		end
		return true
	end
	control:addEventListener("touch", control)

	control:setActiveSegment(opt.defaultSegment)
	control.x, control.y = widget._calculatePosition(control, opt)
	return control
end

return M
