-- widget_tabbar: a horizontal bar of equally wide tab buttons, each with an
-- icon and a label, of which one is selected; a selection indicator sits
-- under the selected tab.

local widget = require("widget")

local M = {}

local widgetName = "widget.newTabBar"

local function isByteColorRange()
	return display.getDefault("isByteColorRange") == true
end

local function defaultLabelColor(theme)
	if theme.defaultLabelColor then
		return widget._copyColor(theme.defaultLabelColor)
	end
	if widget.isSeven() then
		if isByteColorRange() then
			return { default = { 146 }, over = { 21, 125, 251, 255 } }
		end
		return { default = { 0.57 }, over = { 0.08, 0.49, 0.98, 1 } }
	end
	if isByteColorRange() then
		return { default = { 220, 220, 220 }, over = { 255, 255, 255 } }
	end
	return { default = { 0.86, 0.86, 0.86 }, over = { 1, 1, 1 } }
end

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	local fileMode = custom.backgroundFile ~= nil
	if not fileMode then
		widget._checkRequirements(custom, themeOptions, widgetName)
	end

	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width or theme.width or display.contentWidth
	opt.height = custom.height or theme.height or 52
	opt.id = custom.id or "widget_tabBar"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.buttons = custom.buttons or {}
	opt.onPress = custom.onPress
	opt.labelFont = theme.defaultLabelFont or native.systemFont
	opt.labelSize = theme.defaultLabelSize or 10
	opt.labelColor = defaultLabelColor(theme)
	local isHolo = widget.isHolo() == true
	local count = #opt.buttons
	local width, height = opt.width, opt.height

	local sheet
	local background, selectedLeft, selectedMiddle, selectedRight
	local tabBar = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "tabBar" })
	local indicator = display.newGroup()
	local selectedW = custom.tabSelectedFrameWidth or theme.tabSelectedFrameWidth or 5
	local selectedH = type(custom.height) == "number" and custom.height or custom.tabSelectedFrameHeight
		or theme.tabSelectedFrameHeight or height
	local tabWidth = count > 0 and width / count or width

	if fileMode then
		if not custom.tabSelectedLeftFile then
			error("ERROR: widget.newTabBar: tabSelectedLeftFile expected, got nil", 3)
		end
		if not custom.tabSelectedRightFile then
			error("ERROR: widget.newTabBar: tabSelectedRightFile expected, got nil", 3)
		end
		if not custom.tabSelectedMiddleFile then
			error("ERROR: widget.newTabBar: tabSelectedMiddleFile expected, got nil", 3)
		end
		if not widget._fileExists(custom.backgroundFile, opt.baseDir) then
			error("ERROR: widget.newTabBar: The backgroundFile passed does not exist", 3)
		end
		if not widget._fileExists(custom.tabSelectedLeftFile, opt.baseDir) then
			error("ERROR: widget.newTabBar: The tabSelectedLeftFile passed does not exist", 3)
		end
		if not widget._fileExists(custom.tabSelectedMiddleFile, opt.baseDir) then
			error("ERROR: widget.newTabBar: The tabSelectedMiddleFile passed does not exist", 3)
		end
		if not widget._fileExists(custom.tabSelectedRightFile, opt.baseDir) then
			error("ERROR: widget.newTabBar: The tabSelectedRightFile passed does not exist", 3)
		end
		background = display.newImageRect(tabBar, custom.backgroundFile, opt.baseDir, width, height)
		selectedLeft = display.newImageRect(indicator, custom.tabSelectedLeftFile, opt.baseDir, selectedW, selectedH)
		selectedMiddle = display.newImageRect(indicator, custom.tabSelectedMiddleFile, opt.baseDir,
			math.max(tabWidth - 2 * selectedW, 1), selectedH)
		selectedRight = display.newImageRect(indicator, custom.tabSelectedRightFile, opt.baseDir, selectedW, selectedH)
	else
		sheet = widget._sheetFor(custom, theme)
		local frames = {}
		for _, key in ipairs({ "backgroundFrame", "tabSelectedLeftFrame", "tabSelectedMiddleFrame", "tabSelectedRightFrame" }) do
			frames[key] = widget._frameFor(custom, theme, key)
		end
		background = display.newImageRect(tabBar, sheet, frames.backgroundFrame, width, height)
		selectedLeft = display.newImageRect(indicator, sheet, frames.tabSelectedLeftFrame, selectedW, selectedH)
		selectedMiddle = display.newImageRect(indicator, sheet, frames.tabSelectedMiddleFrame,
			math.max(tabWidth - 2 * selectedW, 1), selectedH)
		selectedRight = display.newImageRect(indicator, sheet, frames.tabSelectedRightFrame, selectedW, selectedH)
	end
	background.x, background.y = width * 0.5, height * 0.5
	tabBar:insert(indicator)
	selectedLeft.x = selectedW * 0.5
	selectedMiddle.x = selectedW + selectedMiddle.width * 0.5
	selectedRight.x = selectedW + selectedMiddle.width + selectedW * 0.5
	selectedLeft.y, selectedMiddle.y, selectedRight.y = 0, 0, 0
	indicator.y = height * 0.5

	local view = background
	view._tabs = {}
	view._selected = indicator
	view._width = width
	view._totalTabWidth = 0
	view._onPress = opt.onPress
	tabBar._viewSelected = indicator
	tabBar._imageSheet = sheet

	local buttons = display.newGroup()
	tabBar:insert(buttons)
	tabBar._viewButtons = buttons
	tabBar._view = view

	local selectedIndex = 1
	for i, definition in ipairs(opt.buttons) do
		if definition.selected then
			selectedIndex = i
		end
	end

	local iconY = height * 0.5 - height * 0.1
	for i, definition in ipairs(opt.buttons) do
		local x = tabWidth * i - width / (2 * count)
		local tab
		if fileMode or definition.defaultFile then
			if fileMode then
				if not definition.defaultFile then
					error("ERROR: widget.newTabBar: defaultFile expected, got nil", 3)
				end
				if not definition.overFile then
					error("ERROR: widget.newTabBar: overFile expected, got nil", 3)
				end
				if not definition.width then
					error("ERROR: widget.newTabBar: width expected, got nil", 3)
				end
				if not definition.height then
					error("ERROR: widget.newTabBar: height expected, got nil", 3)
				end
				if not widget._fileExists(definition.defaultFile, opt.baseDir) then
					error("ERROR: widget.newTabBar: The defaultFile passed for tab " .. i .. " does not exist", 3)
				end
				if not widget._fileExists(definition.overFile, opt.baseDir) then
					error("ERROR: widget.newTabBar: The overFile passed for tab " .. i .. " does not exist", 3)
				end
			end
			local function newIcon(file)
				if definition.width and definition.height then
					return display.newImageRect(buttons, file, opt.baseDir, definition.width, definition.height)
				end
				return display.newImage(buttons, file, opt.baseDir)
			end
			tab = newIcon(definition.defaultFile)
			local over = newIcon(definition.overFile or definition.defaultFile)
			over.isVisible = false
			tab.over = over
			over.x, over.y = x, iconY
		else
			local defaultFrame, overFrame = definition.defaultFrame, definition.overFrame
			local placeholder = not defaultFrame
			if placeholder then
				defaultFrame, overFrame = 7, 10
			end
			tab = display.newSprite(buttons, sheet, {
				{ name = "default", start = defaultFrame, count = 1 },
				{ name = "over", start = overFrame or defaultFrame, count = 1 },
			})
			tab:setSequence("default")
			if placeholder then
				tab.width, tab.height = 15, 15
				if isHolo then
					tab.alpha = 0
				end
			end
		end
		tab.x, tab.y = x, iconY
		view._totalTabWidth = view._totalTabWidth + tab.contentWidth
		tab.id = definition.id or "button"
		tab._id = i
		tab._onPress = definition.onPress
		tab._isPressed = false
		local labelColor = widget._copyColor(definition.labelColor) or widget._copyColor(opt.labelColor)
		labelColor.over = labelColor.over or labelColor.default
		local label = display.newText({ parent = buttons, text = definition.label or "", font = definition.font or opt.labelFont,
			fontSize = definition.size or opt.labelSize })
		label._color = labelColor
		label._xOffset = definition.labelXOffset or 0
		label._yOffset = definition.labelYOffset or 0
		label.x = x + label._xOffset
		label.y = height - label.contentHeight * 0.5 - 1 + label._yOffset - (isHolo and 11 or 0)
		label:setFillColor(unpack(labelColor.default))
		tab.label = label
		view._tabs[i] = tab
	end
	if view._totalTabWidth > width then
		error("ERROR: widget.newTabBar: width passed is too small to fit the tab items inside, you need a width of at least "
			.. view._totalTabWidth .. " to fit your tab items inside", 3)
	end

	local function showTab(tab, pressed)
		tab._isPressed = pressed
		if tab.setSequence then
			tab:setSequence(pressed and "over" or "default")
		elseif tab.over then
			tab.isVisible = not pressed
			tab.over.isVisible = pressed
		end
		tab.label:setFillColor(unpack(pressed and tab.label._color.over or tab.label._color.default))
	end

	function tabBar:_setSelected(index, invokeListener)
		local tab = view._tabs[index]
		if not tab then
			return
		end
		indicator.x = tab.x - tabWidth * 0.5
		if invokeListener and type(tab._onPress) == "function" then
			tab._onPress({ phase = "press", target = tab })
		end
		for i, other in ipairs(view._tabs) do
			showTab(other, i == index)
		end
		view._defaultTab = index
	end

	local restoreListeners

	function tabBar:setSelected(index, invokeListener)
		if type(index) ~= "number" or index < 1 or index > count or index ~= math.floor(index) then
			print("WARNING: widget.newTabBar - 'buttonIndex' parameter for 'object:setSelected()' must be a positive integer between 1 and " .. count)
			return
		end
		-- The script asks for the tab: the listener set aside at creation
		-- is back, so that invokeListener calls it.
		restoreListeners()
		self:_setSelected(index, invokeListener)
	end

	-- The initially selected tab's listener waits until the next touch.
	if count > 0 then
		local selected = view._tabs[selectedIndex]
		selected._onPressOriginal = selected._onPress
		selected._onPress = nil
		tabBar:_setSelected(selectedIndex, false)
	end

	function restoreListeners()
		for _, tab in ipairs(view._tabs) do
			if tab._onPressOriginal then
				tab._onPress = tab._onPressOriginal
				tab._onPressOriginal = nil
			end
		end
	end

	local function handle(event)
		restoreListeners()
		local leftEdge = tabBar.contentBounds.xMin
		for i, tab in ipairs(view._tabs) do
			local centre = leftEdge + tab.x
			if event.x >= centre - width / (2 * count) and event.x <= centre + width / (2 * count) then
				if not tab._isPressed then
					tabBar:_setSelected(i, true)
				end
				break
			end
		end
	end

	function view:touch(event)
		if event.phase == "began" then
			handle(event)
		end
		return true
	end
	view:addEventListener("touch", view)

	function view:tap(event)
		handle(event)
		return true
	end
	view:addEventListener("tap", view)

	tabBar._left = opt.left
	tabBar.x, tabBar.y = widget._calculatePosition(tabBar, opt)
	return tabBar
end

return M
