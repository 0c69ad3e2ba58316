-- widget_pickerWheel: side-by-side spinning columns of text labels. Each
-- column is a table view flagged as a picker column; the row that comes to
-- rest under the centre line is the column's selected value.

local widget = require("widget")

local M = {}

local widgetName = "widget.newPickerWheel"

local function isWhole(value)
	return type(value) == "number" and value == math.floor(value)
end

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, widgetName)
	local isSeven = widget.isSeven()
	local byteColors = display.getDefault("isByteColorRange") == true

	local opt = {}
	widget._readPosition(opt, custom)
	opt.id = custom.id or "widget_pickerWheel"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.font = custom.font or theme.font or (isSeven and native.systemFont or native.systemFontBold)
	opt.fontSize = custom.fontSize or theme.fontSize or (isSeven and 20 or 22)
	local function color(given, themed, fallback)
		local value = widget._copyColor(given or themed)
		if not value then
			value = fallback
			if byteColors then
				widget._convertColorToV1(value)
			end
		end
		return value
	end
	opt.fontColor = color(custom.fontColor, theme.fontColor, { 0.6 })
	opt.fontColorSelected = color(custom.fontColorSelected, theme.fontColorSelected, { 0 })
	opt.columnColor = color(custom.columnColor, theme.columnColor, { 1 })
	opt.onValueSelected = custom.onValueSelected
	opt.columns = custom.columns or {}
	opt.isResizable = custom.style == "resizable" or custom.style == "resizeable"
	opt.rowHeight = 40
	opt.borderPadding = 0
	opt.width = 320
	opt.middleSpanOffset = theme.middleSpanOffset or 0

	if opt.isResizable then
		if widget.themeName == "widget_theme_ios" or widget.themeName == "widget_theme_android" then
			print("WARNING: widget.newPickerWheel - resizable construction is not compatible with the legacy widget theme '"
				.. widget.themeName .. "'; please use a different theme or the default widget construction method")
			return nil
		end
		if type(custom.width) == "number" then
			opt.width = math.abs(custom.width)
		else
			print("WARNING: widget.newPickerWheel - for resizable construction, 'width' parameter must be specified as a positive integer; using default instead (320)")
		end
		if type(custom.rowHeight) == "number" then
			local rowHeight = math.abs(custom.rowHeight)
			if rowHeight ~= math.floor(rowHeight) then
				local rounded = math.floor(rowHeight + 0.5)
				print("WARNING: widget.newPickerWheel - for resizable construction, 'rowHeight' parameter must be a positive integer; using " .. rounded .. " instead")
				rowHeight = rounded
			end
			opt.rowHeight = math.max(rowHeight, 1)
		elseif custom.rowHeight ~= nil then
			print("WARNING: widget.newPickerWheel - for resizable construction, 'rowHeight' parameter must be specified as a positive integer; using default instead (40)")
		end
		if custom.borderPadding ~= nil then
			if type(custom.borderPadding) ~= "number" then
				print("WARNING: widget.newPickerWheel - for resizable construction, 'borderPadding' parameter must be a number; using 0 instead")
			elseif custom.borderPadding < 0 then
				print("WARNING: widget.newPickerWheel - for resizable construction, 'borderPadding' parameter must be a positive number; using 0 instead")
			else
				opt.borderPadding = custom.borderPadding
			end
		end
	end

	local useTheme = not custom.sheet
	local sheet = custom.sheet
	if not sheet and theme.sheet and theme.data then
		sheet = graphics.newImageSheet(theme.sheet, require(theme.data):getSheet())
	end
	local frames = {}
	frames.backgroundFrame = widget._frameFor(custom, useTheme and theme, "backgroundFrame")
	frames.overlayFrame = widget._frameFor(custom, useTheme and theme, "overlayFrame")
	frames.separatorFrame = custom.separatorFrame or custom.seperatorFrame
	if not frames.separatorFrame and useTheme then
		frames.separatorFrame = widget._getFrameIndex(theme, theme.separatorFrame or theme.seperatorFrame)
	end
	for _, key in ipairs({ "topFadeFrame", "bottomFadeFrame", "middleSpanTopFrame", "middleSpanBottomFrame" }) do
		frames[key] = widget._frameFor(custom, useTheme and theme, key)
	end

	local picker = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "pickerWheel" })
	local view = display.newGroup()
	picker:insert(view)
	picker._view = view
	picker.onValueSelected = opt.onValueSelected
	picker._imageSheet = sheet

	local rowHeight = opt.rowHeight
	local areaWidth, areaLeft, columnHeight, columnTop, padding, overlay, background
	if opt.isResizable then
		local w, h = opt.width, 5 * rowHeight
		overlay = display.newRect(view, 0, 0, w + 2 * opt.borderPadding, h + 2 * opt.borderPadding)
		overlay.isVisible = false
		if sheet and frames.backgroundFrame then
			background = display.newImageRect(view, sheet, frames.backgroundFrame, w, h)
		else
			background = display.newRect(view, 0, 0, w, h)
		end
		background:setFillColor(unpack(opt.columnColor))
		areaWidth = w
		areaLeft = -w * 0.5
		columnHeight = h
		columnTop = -3 * rowHeight + rowHeight * 0.5
		padding = 2 * rowHeight
	else
		if sheet and frames.overlayFrame then
			overlay = display.newImageRect(view, sheet, frames.overlayFrame, 320, 222)
		else
			overlay = display.newRect(view, 0, 0, 320, 222)
			overlay.isVisible = false
		end
		if sheet and frames.backgroundFrame then
			background = display.newImageRect(view, sheet, frames.backgroundFrame, 320, 222)
		else
			background = display.newRect(view, 0, 0, 320, 222)
			background:setFillColor(unpack(opt.columnColor))
		end
		areaWidth = overlay.width - 28
		areaLeft = -140
		columnHeight = 222
		columnTop = -111
		padding = 91
	end
	view._overlay, view._background = overlay, background
	view._width, view._height = areaWidth, columnHeight
	view._columns = {}

	local count = #opt.columns
	local total = 0
	local widths = {}
	for i, column in ipairs(opt.columns) do
		local w = column.width
		if w ~= nil and type(w) ~= "number" then
			print("WARNING: widget.newPickerWheel - 'width' parameter for column " .. i .. " should be a number; using 80 instead")
			w = 80
		elseif type(w) == "number" and w < 0 then
			print("WARNING: widget.newPickerWheel - 'width' parameter for column " .. i .. " should be a positive number; using 80 instead")
			w = 80
		end
		widths[i] = w or areaWidth / math.max(count, 1)
		total = total + widths[i]
	end
	if opt.isResizable and total > areaWidth then
		print("WARNING: widget.newPickerWheel - total width for all columns (" .. total .. ") exceeds the defined overall widget 'width' of "
			.. areaWidth .. "; bleeding may occur, so the total width of all columns should not exceed " .. areaWidth)
	elseif not opt.isResizable and total > 280 then
		print("WARNING: widget.newPickerWheel - total width for all columns (" .. total .. ") exceeds the recommended limit of 280; bleeding may occur, so the total width of all columns should not exceed 280")
	end

	local TableView = require("widget_tableview")
	local tableTheme = widget.theme and widget.theme.tableView

	local function report(columnIndex, rowIndex)
		if type(picker.onValueSelected) == "function" then
			picker.onValueSelected({ column = columnIndex, row = rowIndex })
		end
	end

	local x = areaLeft
	for i, definition in ipairs(opt.columns) do
		local column
		local labels = definition.labels or {}
		local columnIndex = i
		local rowColor = { default = opt.columnColor, over = opt.columnColor }
		local function onRowRender(event)
			local row = event.row
			local col = view._columns[columnIndex]
			local label = display.newText({ parent = row, text = tostring(labels[row.index] or ""), font = col._font,
				fontSize = col._fontSize })
			local selected = col._forcedRow or (col._values and col._values.index)
			label:setFillColor(unpack(row.index == selected and col._fontColorSelected or col._fontColor))
			label.y = row.contentHeight * 0.5
			if col._align == "left" then
				label.anchorX = 0
				label.x = col._labelPadding
			elseif col._align == "right" then
				label.anchorX = 1
				label.x = row.contentWidth - col._labelPadding
			else
				label.x = row.contentWidth * 0.5
			end
			row.value = labels[row.index]
		end
		local function onRowTouch(event)
			if event.phase == "tap" or event.phase == "release" then
				local col = view._columns[columnIndex]
				col._didTap = event.row.index
				col._settled = false
			end
		end
		column = TableView.new({
			left = 0, top = 0, width = widths[i], height = columnHeight,
			topPadding = padding, bottomPadding = padding,
			noLines = true, hideBackground = false, hideScrollBar = true, friction = 0.92,
			backgroundColor = opt.columnColor,
			onRowRender = onRowRender, onRowTouch = onRowTouch,
		}, tableTheme)
		column._view._isUsedInPickerWheel = true
		view:insert(column)
		column.anchorX, column.anchorY = 0, 0
		column.x, column.y = x, columnTop
		x = x + widths[i]
		column._align = definition.align or "center"
		column._labelPadding = definition.labelPadding or 6
		column._font = opt.font
		column._fontSize = opt.fontSize
		column._fontColor = opt.fontColor
		column._fontColorSelected = opt.fontColorSelected
		column._labelCount = #labels
		local start = definition.startIndex
		if not isWhole(start) or start < 1 or start > #labels then
			start = 1
		end
		column._values = { index = start, value = labels[start] }
		view._columns[i] = column
		for r = 1, #labels do
			column:insertRow({ rowHeight = rowHeight, label = labels[r], id = i, rowColor = rowColor })
		end
		column._view.y = padding - (start - 1) * rowHeight
		column._settled = true
	end

	-- Separators between columns.
	view._createSeparator = sheet ~= nil and frames.separatorFrame ~= nil
	if view._createSeparator then
		local sx = areaLeft
		for i = 1, count - 1 do
			sx = sx + widths[i]
			local separator = display.newImageRect(view, sheet, frames.separatorFrame, 8, columnHeight)
			separator.x, separator.y = sx, 0
		end
	end
	if opt.isResizable and sheet then
		if frames.middleSpanTopFrame then
			local top = display.newImageRect(view, sheet, frames.middleSpanTopFrame, areaWidth, 1)
			top.y = -rowHeight * 0.5 - opt.middleSpanOffset
		end
		if frames.middleSpanBottomFrame then
			local bottom = display.newImageRect(view, sheet, frames.middleSpanBottomFrame, areaWidth, 1)
			bottom.y = rowHeight * 0.5 + opt.middleSpanOffset
		end
	end
	overlay:toFront()

	view._yPosition = columnTop
	view._top = columnTop

	-- The row under the centre line of a column at its current position.
	local function getRowAtPosition(column)
		local cview = column._view
		if cview.y >= padding then
			return 1
		elseif cview.y <= padding - (column._labelCount - 1) * rowHeight then
			return column._labelCount
		end
		return math.floor((padding - cview.y) / rowHeight + 0.5) + 1
	end
	view._getRowAtPosition = getRowAtPosition

	local function selectRow(column, columnIndex, index, time)
		index = math.max(1, math.min(column._labelCount, index))
		column._values = { index = index, value = column._view._rows[index] and column._view._rows[index]._label }
		local y = padding - (index - 1) * rowHeight
		local cview = column._view
		if cview._scrollTween then
			transition.cancel(cview._scrollTween)
		end
		if time > 0 and cview.y ~= y then
			cview._scrollTween = transition.to(cview, { y = y, time = time, transition = easing.outQuad,
				onComplete = function() cview._scrollTween = nil end })
		else
			cview.y = y
		end
		column._settled = true
		column._forcedRow = nil
		column:reloadData()
		report(columnIndex, index)
	end

	function view:enterFrame()
		if not picker.parent or picker._isRemoved then
			Runtime:removeEventListener("enterFrame", self)
			return
		end
		for i, column in ipairs(self._columns) do
			local cview = column._view
			if cview._isFocus then
				column._settled = false
			elseif not column._settled and not cview._updateRuntime and not cview._tween and not cview._scrollTween then
				local index
				if column._didTap then
					index = column._didTap
					column._didTap = nil
				else
					index = getRowAtPosition(column)
				end
				selectRow(column, i, index, 280)
			end
		end
		if picker.xScale ~= 1 or picker.yScale ~= 1 then
			picker.xScale, picker.yScale = 1, 1
			print("WARNING: widget.newPickerWheel does not support scaling")
		end
	end
	Runtime:addEventListener("enterFrame", view)

	function picker:getValues()
		local values = {}
		for i, column in ipairs(view._columns) do
			values[i] = { index = column._values.index, value = column._values.value }
		end
		return values
	end

	function picker:scrollToIndex(...)
		local args = { ... }
		local columnIndex, rowIndex, time, onComplete
		if #args >= 2 and type(args[2]) == "number" then
			columnIndex, rowIndex, time, onComplete = args[1], args[2], args[3], args[4]
		else
			columnIndex, rowIndex, time, onComplete = 1, args[1], args[2], args[3]
		end
		local column = view._columns[columnIndex]
		if column and isWhole(rowIndex) and rowIndex >= 1 and rowIndex <= column._labelCount then
			local y = padding - (rowIndex - 1) * rowHeight
			column:scrollToY({ y = y, time = time or 400, onComplete = onComplete })
			column._settled = false
		end
	end

	function picker:selectValue(columnIndex, rowIndex, instant)
		local column = view._columns[columnIndex]
		if not (isWhole(columnIndex) and column and isWhole(rowIndex) and rowIndex >= 1 and rowIndex <= column._labelCount) then
			return
		end
		if column._view._isFocus then
			return
		end
		column._forcedRow = rowIndex
		view._forceScrollRow = rowIndex
		selectRow(column, columnIndex, rowIndex, instant and 0 or 280)
	end

	function picker:scale()
		print("WARNING: widget.newPickerWheel does not support scaling")
	end

	function picker:_finalize()
		self._isRemoved = true
		Runtime:removeEventListener("enterFrame", view)
	end

	if display.getDefault("graphicsCompatibility") == 1 and picker.setReferencePoint then
		picker:setReferencePoint(display.TopLeftReferencePoint)
	end
	picker.x, picker.y = widget._calculatePosition(picker, opt)
	return picker
end

return M
