-- widget_tableview: a vertically scrolling list of rows. Rows are records;
-- a row gets display objects only while it is near the visible area, and
-- the script draws its content in an onRowRender listener. Category rows
-- stick to the top while their rows scroll under them. Scrolling is the
-- momentum scrolling along y only.

local widget = require("widget")
local MomentumScrolling = require("widget_momentumScrolling")

local M = {}

local isGraphicsV1 = widget._isGraphicsV1

local copyEvent = widget._copyEvent

local function setColor(object, color)
	if object and type(color) == "table" then
		object:setFillColor(unpack(color))
	end
end

-- The row colours of a record: the given ones, missing entries from the
-- fallback, always copies.
local function rowColors(given, fallback)
	local colors = widget._copyColor(fallback) or {}
	if type(given) == "table" then
		if given.default then
			colors.default = widget._copyColor(given.default)
		end
		if given.over then
			colors.over = widget._copyColor(given.over)
		end
	end
	colors.default = colors.default or { 1, 1, 1, 1 }
	colors.over = colors.over or widget._copyColor(colors.default)
	return colors
end

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	local colours = widget._copyColor(theme.colours) or {}
	colours.whiteColor = colours.whiteColor or { 1, 1, 1, 1 }
	colours.rowColor = colours.rowColor or { default = { 1, 1, 1, 1 }, over = { 0.85, 0.85, 0.85, 1 } }
	colours.catColor = colours.catColor or { default = { 0.96, 0.96, 0.96, 1 }, over = { 0.96, 0.96, 0.96, 1 } }
	colours.lineColor = colours.lineColor or { 0.78, 0.78, 0.8, 1 }
	if isGraphicsV1() then
		for _, key in ipairs({ "whiteColor", "lineColor" }) do
			widget._convertColorToV1(colours[key])
		end
		for _, key in ipairs({ "rowColor", "catColor" }) do
			widget._convertColorToV1(colours[key].default)
			widget._convertColorToV1(colours[key].over)
		end
	end
	local themeParams = {
		colours = colours,
		separatorLeftPadding = theme.separatorLeftPadding or 16,
		separatorRightPadding = theme.separatorRightPadding or 2,
	}

	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width or display.contentWidth
	opt.height = custom.height or display.contentHeight
	opt.id = custom.id or "widget_tableView"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.listener = custom.listener
	opt.hideBackground = custom.hideBackground or false
	opt.backgroundColor = widget._copyColor(custom.backgroundColor) or colours.whiteColor
	opt.topPadding = custom.topPadding or 0
	opt.bottomPadding = custom.bottomPadding or 0
	opt.leftPadding = custom.leftPadding or 0
	opt.rightPadding = custom.rightPadding or 0
	opt.isLocked = custom.isLocked or false
	opt.friction = custom.friction or 0.972
	opt.maxVelocity = custom.maxVelocity or 2
	opt.noLines = custom.noLines or false
	opt.hideScrollBar = custom.hideScrollBar or false
	opt.rowHeight = custom.rowHeight or 40
	opt.onRowRender = custom.onRowRender
	opt.onRowUpdate = custom.onRowUpdate
	opt.onRowTouch = custom.onRowTouch
	opt.scrollStopThreshold = custom.scrollStopThreshold or 250
	opt.autoHideScrollBar = custom.autoHideScrollBar ~= false
	opt.isBounceEnabled = custom.isBounceEnabled ~= false
	opt.rowTouchDelay = custom.rowTouchDelay or 110
	opt.scrollBarOptions = custom.scrollBarOptions or {}

	local tableView = widget._newContainer({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "tableView" })
	tableView.width, tableView.height = opt.width, opt.height
	tableView._momentumScrolling = MomentumScrolling:new({ widgetType = "tableView" })
	local momentum = tableView._momentumScrolling
	local width, height = opt.width, opt.height

	local background = display.newRect(tableView, 0, 0, width, height)
	setColor(background, opt.backgroundColor)
	background.isVisible = not opt.hideBackground
	background.isHitTestable = true
	tableView._background = background

	local view = display.newGroup()
	tableView:insert(view)
	view.x = -width * 0.5
	view.y = opt.topPadding

	local categoryGroup = display.newGroup()
	tableView:insert(categoryGroup)
	categoryGroup.x = -width * 0.5
	tableView._categoryGroup = categoryGroup

	local fixed = display.newGroup()
	tableView:insert(fixed)
	view._fixedGroup = fixed

	view._width, view._height = width, height
	view._scrollWidth, view._scrollHeight = width, 0
	view._topPadding, view._bottomPadding = opt.topPadding, opt.bottomPadding
	view._leftPadding, view._rightPadding = opt.leftPadding, opt.rightPadding
	view._isHorizontalScrollingDisabled = true
	view._isVerticalScrollingDisabled = opt.isLocked
	view._isLocked = opt.isLocked
	view._friction = opt.friction
	view._maxVelocity = opt.maxVelocity
	view.scrollStopThreshold = opt.scrollStopThreshold
	view.isBounceEnabled = opt.isBounceEnabled
	view.autoHideScrollBar = opt.autoHideScrollBar
	view._listener = opt.listener
	view._widgetType = "tableView"
	view._velocity = 0
	view._rows = {}
	view._numberOfRows = 0
	view._rowWidth = width
	view._rowHeight = opt.rowHeight
	view._noLines = opt.noLines
	view._onRowRender = opt.onRowRender
	view._onRowUpdate = opt.onRowUpdate
	view._onRowTouch = opt.onRowTouch
	view._rowTouchDelay = opt.rowTouchDelay
	view._themeParams = themeParams
	view._permitRowTouches = true
	view._hasRenderedRows = false
	view._categories = {}
	view._numCategories = 0
	view._isDeletingRow = false
	view._lastValueY = view.y
	view._hideScrollBar = opt.hideScrollBar
	view._scrollBarOptions = opt.scrollBarOptions
	tableView._view = view

	-- Kept alongside the records: the existing row indexes in order (the
	-- records leave holes where rows were deleted), the rendered rows, and
	-- the sum of the row heights.
	local order = {}
	local rendered = {}
	local totalHeight = 0
	local maxIndex = 0
	-- Counts deleteAllRows calls: a slide that began before one ends
	-- without touching the rows made since.
	local rowsGeneration = 0
	-- The tallest row height inserted.
	local tallestRow = 0

	local function separatorsOf(row, visible)
		if row._view and row._view._separator then
			row._view._separator.isVisible = visible
		end
	end

	local function previousRecord(index)
		for i = index - 1, 1, -1 do
			if view._rows[i] then
				return view._rows[i]
			end
		end
	end

	local function showPressed(record, pressed)
		local group = record._view
		if not group then
			return
		end
		setColor(group._cell, pressed and record._rowColor.over or record._rowColor.default)
		separatorsOf(record, not pressed)
		local previous = previousRecord(record.index)
		if previous then
			separatorsOf(previous, not pressed)
		end
	end

	local function sendRowTouch(record, phase)
		if type(view._onRowTouch) == "function" and record._view then
			view._onRowTouch({ phase = phase, target = record._view, row = record._view })
		end
	end

	local function newRowGroup(record, parent)
		local group = display.newGroup()
		parent:insert(group)
		group.index = record.index
		group.id = record.id
		group.params = record.params
		group.isCategory = record.isCategory
		group._label = record._label
		group._rowColor = record._rowColor
		group._cannotTap = record.isCategory
		local cell = display.newRect(group, record._width * 0.5, record._height * 0.5, record._width, record._height)
		setColor(cell, record._rowColor.default)
		cell.isHitTestable = true
		group._cell = cell
		if not record._noLines and not record.isCategory then
			local left = themeParams.separatorLeftPadding
			local right = record._width - themeParams.separatorRightPadding
			local separator = display.newRect(group, (left + right) * 0.5, record._height - 0.5, right - left, 1)
			setColor(separator, record._lineColor)
			group._separator = separator
		end
		function group:setRowColor(colors)
			if type(colors) ~= "table" then
				print("WARNING: Function 'row:setRowColor()' - options table with default/over tables expected, got", type(colors))
				return
			end
			record._rowColor = rowColors(colors, record._rowColor)
			self._rowColor = record._rowColor
			setColor(self._cell, record._rowColor.default)
		end
		return group
	end

	local function announce(group)
		if type(view._onRowRender) == "function" then
			view._onRowRender({ name = "rowRender", row = group, target = tableView })
		end
	end

	local function removeRowGroup(record)
		if record._view then
			record._view:removeSelf()
			record._view = nil
			record._top = nil
		end
		rendered[record.index] = nil
	end

	local onRowTap

	local function isNear(record)
		local top = view.y + record.y - record._height * 0.5
		local bottom = top + record._height
		return bottom > -height * 0.5 and top - record._height < height * 0.5
	end

	local function createRow(record, force)
		if not isNear(record) then
			return
		end
		if record._view then
			if not force then
				return
			end
			removeRowGroup(record)
		end
		local group = newRowGroup(record, view)
		group.y = record.y - record._height * 0.5
		record._view = group
		rendered[record.index] = record
		if not record.isCategory then
			function group:touch(event)
				return view:touch(event)
			end
			group:addEventListener("touch", group)
			group.tap = onRowTap
			group:addEventListener("tap", group)
		end
		view._hasRenderedRows = true
		announce(group)
		if view._currentCategory == record then
			group.isVisible = false
		end
	end
	view._createRow = function(_, record, force)
		return createRow(record, force)
	end

	-- The first position in order whose row reaches below the widget's top.
	local function firstNearPosition()
		local lo, hi = 1, #order
		local limit = -height * 0.5 - view.y
		while lo < hi do
			local mid = math.floor((lo + hi) / 2)
			local record = view._rows[order[mid]]
			if record.y + record._height * 0.5 > limit then
				hi = mid
			else
				lo = mid + 1
			end
		end
		return lo
	end

	-- Gives the rows near the visible area their display objects; with
	-- force, anew for those that have them.
	local function createNearRows(force)
		if #order > 0 then
			-- A row counts as near by its own height, so a tall row may be
			-- near after a short one that is not: the walk ends where not
			-- even the tallest row would be.
			for position = firstNearPosition(), #order do
				local record = view._rows[order[position]]
				if view.y + record.y - record._height * 0.5 - tallestRow >= height * 0.5 then
					break
				end
				createRow(record, force)
			end
		end
	end

	local function gatherCategories()
		local categories = {}
		for _, index in ipairs(order) do
			if view._rows[index].isCategory then
				categories[#categories + 1] = index
			end
		end
		view._categories = categories
		view._numCategories = #categories
		view._firstCategoryIndex = categories[1]
	end

	local function removeStickyHeader()
		for i = categoryGroup.numChildren, 1, -1 do
			categoryGroup[i]:removeSelf()
		end
		if view._currentCategory and view._currentCategory._view then
			view._currentCategory._view.isVisible = true
		end
		view._currentCategory = nil
		view._currentCategoryIndex = nil
	end

	local function rowTop(record)
		return view.y + record.y - record._height * 0.5 + height * 0.5
	end

	local function manageStickyHeader()
		local categories = view._categories
		if #categories == 0 then
			if view._currentCategory then
				removeStickyHeader()
			end
			return
		end
		-- The last category whose top has reached the top.
		local lo, hi, found = 1, #categories, nil
		while lo <= hi do
			local mid = math.floor((lo + hi) / 2)
			if rowTop(view._rows[categories[mid]]) <= 0 then
				found = mid
				lo = mid + 1
			else
				hi = mid - 1
			end
		end
		if not found then
			if view._currentCategory then
				removeStickyHeader()
			end
			return
		end
		local record = view._rows[categories[found]]
		if view._currentCategory ~= record then
			removeStickyHeader()
			view._currentCategory = record
			view._currentCategoryIndex = record.index
			if record._view then
				record._view.isVisible = false
			end
			local header = newRowGroup(record, categoryGroup)
			-- The header covers the rows scrolled under it: a touch on it
			-- scrolls the list but is no touch on a row, and a tap on it
			-- taps no hidden row.
			function header:touch(event)
				local copy = copyEvent(event)
				copy.target = background
				return view:touch(copy)
			end
			header:addEventListener("touch", header)
			function header:tap()
				return true
			end
			header:addEventListener("tap", header)
			announce(header)
		end
		local header = categoryGroup[1]
		if header then
			local y = -height * 0.5
			local nextIndex = categories[found + 1]
			if nextIndex then
				local nextTop = rowTop(view._rows[nextIndex])
				if nextTop < record._height then
					y = y + nextTop - record._height
				end
			end
			header.y = y
		end
	end

	local function manageRowLifeCycle()
		if not view._categoriesGathered then
			gatherCategories()
			view._categoriesGathered = true
		end
		createNearRows()
		local farTop, farBottom = -height * 0.5, height * 0.5
		for index, record in pairs(rendered) do
			local top = view.y + record.y - record._height * 0.5
			local bottom = top + record._height
			local margin = 2 * record._height
			if bottom < farTop - margin or top > farBottom + margin then
				if view._targetRow ~= record._view then
					removeRowGroup(record)
				end
			else
				record._top = top + height * 0.5
			end
		end
		manageStickyHeader()
	end
	view._manageRowLifeCycle = function()
		return manageRowLifeCycle()
	end

	local function removeScrollBar()
		MomentumScrolling._removeScrollBar(view)
	end

	local function updateScrollBar()
		if view._scrollBar then
			view._scrollBar:repositionY()
		end
	end

	local function scrollHeightFromRows()
		if view._isUsedInPickerWheel then
			return totalHeight
		end
		return math.max(totalHeight, height)
	end

	-- Touch on the list.
	local function findRowRecord(target)
		while target and target ~= view do
			if target._cell and target.index and view._rows[target.index] and view._rows[target.index]._view == target then
				return view._rows[target.index]
			end
			target = target.parent
		end
	end

	local function isResting()
		return math.abs(view._velocity or 0) <= 0.05
			or view._hasHitTopLimit or view._hasHitBottomLimit
	end

	function view:touch(event)
		local phase = event.phase
		local e = copyEvent(event)
		e.target = self
		if phase == "began" then
			self._timeHeld = event.time
			self._pressTime = event.time
			self._initialTouch = true
			self._inUserControl = true
			if self._scrollTween then
				transition.cancel(self._scrollTween)
				self._scrollTween = nil
			end
			self._permitRowTouches = isResting()
			local record = findRowRecord(event.target)
			self._targetRow = record and record._view or nil
			self._targetRecord = record
			self._hasHitTopLimit, self._hasHitBottomLimit = false, false
		elseif phase == "moved" then
			local startY = event.yStart or self._startYPos or event.y
			if self._initialTouch and math.abs(event.y - startY) < 20 then
				e.phase = "began"
				phase = "began"
			else
				if self._initialTouch then
					self._initialTouch = false
					-- A touch that scrolls the list is no tap on a row.
					self._permitRowTouches = false
					local record = self._targetRecord
					if record and record._pressed then
						record._pressed = false
						showPressed(record, false)
						sendRowTouch(record, "cancelled")
					end
				end
			end
		end
		if not self._isLocked then
			if phase == "began" and event.phase == "moved" then
				-- Still a first touch: the drag starts again from here.
				local timeHeld = self._timeHeld
				momentum:_touch(self, e)
				self._timeHeld = timeHeld
			else
				momentum:_touch(self, e)
			end
		end
		if self._listener then
			local copy = copyEvent(event)
			copy.target = tableView
			self._listener(copy)
		end
		if event.phase == "ended" or event.phase == "cancelled" then
			local record = self._targetRecord
			local dx = event.x - (event.xStart or event.x)
			local dy = event.y - (event.yStart or event.y)
			if record and math.abs(self._velocity or 0) < 0.01 and math.abs(dx) > math.abs(dy) and math.abs(dx) > 50 then
				sendRowTouch(record, dx < 0 and "swipeLeft" or "swipeRight")
			end
			if record and record._pressed then
				record._pressed = false
				if record._view then
					record._view._wasTouched = true
				end
				sendRowTouch(record, "release")
				showPressed(record, false)
			end
			self._initialTouch = false
			self._inUserControl = false
			self._targetRow = nil
			self._targetRecord = nil
		end
		self._newPhase = phase
		return true
	end
	view:addEventListener("touch", view)

	function background:touch(event)
		return view:touch(event)
	end
	background:addEventListener("touch", background)

	onRowTap = function(self, event)
		if self._wasTouched then
			self._wasTouched = false
			return true
		end
		local record = view._rows[self.index]
		if not record or record._view ~= self then
			return true
		end
		if view._permitRowTouches and type(view._onRowTouch) == "function" then
			showPressed(record, true)
			showPressed(record, false)
			sendRowTouch(record, "tap")
		end
		return true
	end

	-- The frame step.
	function view:enterFrame(event)
		if not tableView.parent or tableView._isRemoved then
			Runtime:removeEventListener("enterFrame", self)
			return
		end
		if self._hasRenderedRows then
			self._hasRenderedRows = false
			if not self._scrollBar and not self._hideScrollBar and not self._isLocked and totalHeight > height then
				self._scrollBar = momentum:createScrollBar(self, self._scrollBarOptions)
			end
			self._scrollHeight = scrollHeightFromRows()
		end
		momentum:_runtime(self, event)
		if self.y == self._lastValueY and self._velocity ~= 0 and not self._isFocus then
			self._velocity = 0
		end
		self._lastValueY = self.y

		local record = self._targetRecord
		if record and self._newPhase == "began" and self._initialTouch and not record._pressed then
			self._velocity = 0
			if event.time - (self._pressTime or event.time) >= self._rowTouchDelay and self._permitRowTouches
				and not record.isCategory and record._view then
				record._pressed = true
				showPressed(record, true)
				sendRowTouch(record, "press")
			end
		end

		manageRowLifeCycle()

		if tableView.xScale ~= 1 or tableView.yScale ~= 1 then
			tableView.xScale, tableView.yScale = 1, 1
			print("WARNING: widget.newtableView does not support scaling")
		end
		self._top = tableView.y
	end
	Runtime:addEventListener("enterFrame", view)

	-- Registered once: a resume puts the frame listener back without
	-- adding a second one.
	function view:system(event)
		if event.type == "applicationResume" and tableView.parent and not tableView._isRemoved then
			Runtime:removeEventListener("enterFrame", self)
			Runtime:addEventListener("enterFrame", self)
		end
	end
	Runtime:addEventListener("system", view)

	function tableView:insertRow(options)
		if not self.parent or self._isRemoved then
			print("WARNING: trying to insert a row into a non-existant tableView")
			return false
		end
		options = options or {}
		local index = maxIndex + 1
		local rowHeight = options.rowHeight or view._rowHeight
		tallestRow = math.max(tallestRow, rowHeight)
		local record = {
			id = options.id or index,
			index = index,
			isCategory = options.isCategory or false,
			params = options.params or {},
			_noLines = view._noLines,
			_width = view._rowWidth,
			_height = rowHeight,
			_label = options.label or "",
		}
		if record.isCategory then
			record._rowColor = rowColors(options.rowColor, colours.catColor)
		else
			record._rowColor = rowColors(options.rowColor, colours.rowColor)
		end
		record._lineColor = widget._copyColor(options.lineColor) or widget._copyColor(colours.lineColor)
		local last = order[#order] and view._rows[order[#order]]
		if last then
			record.y = last.y + last._height * 0.5 + rowHeight * 0.5
		else
			record.y = rowHeight * 0.5 - height * 0.5
		end
		view._rows[index] = record
		order[#order + 1] = index
		maxIndex = index
		view._numberOfRows = view._numberOfRows + 1
		totalHeight = totalHeight + rowHeight
		view._scrollHeight = scrollHeightFromRows()
		updateScrollBar()
		createRow(record)
		if record.isCategory then
			gatherCategories()
		end
		return true
	end

	local function returnToTopIfShort()
		if totalHeight < height then
			if view._tween then
				transition.cancel(view._tween)
			end
			view._tween = transition.to(view, { y = view._topPadding, time = 400, transition = easing.outQuad,
				onComplete = function() view._tween = nil end })
		end
	end

	-- A list let go without a fling coasts at velocity 0 until the next
	-- frame: it is not moving, so that a row tapped can be deleted at once.
	local function isMoving()
		return math.abs(view._velocity or 0) > 0.01 or (view._isFocus and view._moveDirection) and true or false
	end

	local function removePosition(index)
		for position = #order, 1, -1 do
			if order[position] == index then
				table.remove(order, position)
				return position
			end
		end
	end

	local function cancelSlide(group)
		if group._slideTween then
			transition.cancel(group._slideTween)
			group._slideTween = nil
		end
	end

	-- Takes a row out of the records: later rows move up by its height.
	local function dropRecord(record, moveGroups)
		local position = removePosition(record.index)
		if position then
			for p = position, #order do
				local later = view._rows[order[p]]
				later.y = later.y - record._height
				if moveGroups and later._view then
					-- A slide up still under way would put it back.
					cancelSlide(later._view)
					later._view.y = later.y - later._height * 0.5
				end
			end
		end
		removeRowGroup(record)
		view._rows[record.index] = nil
		totalHeight = totalHeight - record._height
		view._scrollHeight = scrollHeightFromRows()
		updateScrollBar()
	end

	-- Rows are not deleted while the list scrolls or another deletion
	-- slides; says why when refused.
	local function deletionRefused()
		if isMoving() then
			print("WARNING: A row cannot be deleted while the tableView is scrolling")
			return true
		end
		if view._isDeletingRow then
			print("WARNING: A row cannot be deleted while another row's deletion animation is running")
			return true
		end
		return false
	end

	function tableView:deleteRows(indexes, animationOptions)
		if type(indexes) ~= "table" then
			print("WARNING: Function 'deleteRows()' accepts a table of row indexes as a parameter, for example 'tableView:deleteRows( { 1, 3, 5 } )'")
			return
		end
		if #indexes == 0 then
			print("WARNING: Function 'deleteRows()' accepts a table with at least one row index as a parameter, for example 'tableView:deleteRows( { 1, 3, 5 } )'")
			return
		end
		for position, index in ipairs(indexes) do
			local record = view._rows[index]
			if not record then
				print("WARNING: Function 'deleteRows()' on 'rowIndex' " .. position .. " - Row does not exist")
				return
			end
			if record.isCategory then
				print("WARNING: Function 'deleteRows()' on 'rowIndex' " .. position .. " - Deleting categories is not supported")
				return
			end
		end
		if deletionRefused() then
			return
		end
		animationOptions = animationOptions or {}
		local slideLeft = animationOptions.slideLeftTransitionTime or 500
		local slideUp = animationOptions.slideUpTransitionTime or 500

		local sliding = {}
		for _, index in ipairs(indexes) do
			local record = view._rows[index]
			if record and not record._deleting then
				if record._view then
					record._deleting = true
					record._view:removeEventListener("touch", record._view)
					record._view:removeEventListener("tap", record._view)
					view._numberOfRows = view._numberOfRows - 1
					sliding[#sliding + 1] = record
				else
					view._numberOfRows = view._numberOfRows - 1
					dropRecord(record, true)
				end
			end
		end
		if #sliding == 0 then
			returnToTopIfShort()
			return
		end
		view._isDeletingRow = true
		local remaining = #sliding
		local generation = rowsGeneration
		local function afterSlide()
			remaining = remaining - 1
			-- Rows deleted all at once since are no longer there to drop.
			if remaining > 0 or generation ~= rowsGeneration then
				return
			end
			table.sort(sliding, function(a, b) return a.index < b.index end)
			local removedSoFar = 0
			for _, record in ipairs(sliding) do
				removedSoFar = removedSoFar + record._height
				for later, laterRecord in pairs(rendered) do
					if later > record.index and laterRecord._view and not laterRecord._deleting then
						-- From where an earlier deletion's slide has got to.
						cancelSlide(laterRecord._view)
						laterRecord._view._slideTween = transition.to(laterRecord._view, {
							y = laterRecord.y - laterRecord._height * 0.5 - removedSoFar,
							time = slideUp, transition = easing.outQuad })
					end
				end
			end
			for _, record in ipairs(sliding) do
				dropRecord(record)
			end
			view._isDeletingRow = false
			returnToTopIfShort()
		end
		for _, record in ipairs(sliding) do
			record._view._slideTween = transition.to(record._view, {
				x = -view._rowWidth, time = slideLeft, transition = easing.inQuad, onComplete = afterSlide })
		end
	end

	function tableView:deleteRow(index)
		local record = view._rows[index]
		if not record then
			print("WARNING: Function 'deleteRow( " .. tostring(index) .. " )' - Row does not exist")
			return
		end
		if record.isCategory then
			print("WARNING: Deleting categories is not supported")
			return
		end
		if deletionRefused() then
			return
		end
		return self:deleteRows({ index })
	end

	function tableView:deleteAllRows()
		rowsGeneration = rowsGeneration + 1
		view._isDeletingRow = false
		for _, record in pairs(rendered) do
			if record._view and record._view._slideTween then
				transition.cancel(record._view._slideTween)
			end
			removeRowGroup(record)
		end
		rendered = {}
		removeStickyHeader()
		view._rows = {}
		order = {}
		maxIndex = 0
		totalHeight = 0
		view._numberOfRows = 0
		view._categories = {}
		view._numCategories = 0
		view._firstCategoryIndex = nil
		removeScrollBar()
		view._velocity = 0
		view._updateRuntime = false
		view.y = tableView.y - (view._top or tableView.y) + view._topPadding
		view._scrollHeight = 0
		self:scrollToY({ y = 0, time = 1 })
	end

	function tableView:scrollToY(options)
		options = options or {}
		-- A spring back under way gives way too.
		if view._tween then
			transition.cancel(view._tween)
			view._tween = nil
		end
		MomentumScrolling._scrollTo(view, nil, options.y or view.y, options.time or 400, options.onComplete)
	end

	function tableView:scrollToIndex(index, time, onComplete)
		if type(time) == "function" then
			onComplete, time = time, nil
		end
		local record = view._rows[index]
		if not record then
			return
		end
		time = time or 400
		local y = -record.y + record._height * 0.5 - height * 0.5
		-- The row lands below the header that sticks there, its own
		-- section's; a category row itself comes to the top as that header.
		if not record.isCategory then
			for position = #view._categories, 1, -1 do
				local categoryIndex = view._categories[position]
				if categoryIndex < index then
					y = y + view._rows[categoryIndex]._height
					break
				end
			end
		end
		local lowest = -(view._scrollHeight - height)
		if y < lowest then
			y = lowest
		end
		if y > 0 then
			y = 0
		end
		view._velocity = 0
		view._updateRuntime = false
		if view._scrollTween then
			transition.cancel(view._scrollTween)
			view._scrollTween = nil
		end
		-- A spring back under way gives way too.
		if view._tween then
			transition.cancel(view._tween)
			view._tween = nil
		end
		view._lastRowIndex = index
		view._transitionToIndex = index
		if time > 0 then
			view._scrollTween = transition.to(view, {
				y = y,
				time = time,
				transition = easing.outQuad,
				onComplete = function()
					view._scrollTween = nil
					view._transitionToIndex = nil
					if type(onComplete) == "function" then
						onComplete()
					end
				end,
			})
		else
			view._transitionToIndex = nil
			view.y = y
			if type(onComplete) == "function" then
				onComplete()
			end
		end
	end

	function tableView:getContentPosition()
		return view.y
	end

	function tableView:getNumRows()
		return view._numberOfRows
	end

	function tableView:getRowAtIndex(index)
		local record = view._rows[index]
		return record and record._view or nil
	end

	function tableView:reloadData()
		-- Near rows are rendered anew, once each; a row that is no longer
		-- near loses its stale objects and renders when it comes near.
		local far = {}
		for _, record in pairs(rendered) do
			if not isNear(record) and view._targetRow ~= record._view then
				far[#far + 1] = record
			end
		end
		for _, record in ipairs(far) do
			removeRowGroup(record)
		end
		createNearRows(true)
		local first = view._rows[order[1]]
		if first and first.isCategory then
			removeStickyHeader()
			manageStickyHeader()
		end
	end

	function tableView:setIsLocked(locked)
		if type(locked) ~= "boolean" then
			error("setIsLocked(): locked must be a boolean", 2)
		end
		view._isLocked = locked
		view._isVerticalScrollingDisabled = locked
	end

	function tableView:insert(object)
		view:insert(object)
	end

	function tableView:scale()
		print("WARNING: widget.newtableView does not support scaling")
	end

	if widget.mouseEventsEnabled then
		function tableView:mouse(event)
			local dy = event.scrollY or 0
			local moved = dy ~= 0
			if moved then
				local top = view._topPadding
				local bottom = -view._scrollHeight + view._bottomPadding + height
				view.y = math.max(math.min(view.y - dy, top), math.min(bottom, top))
			end
			MomentumScrolling._wheelMovesScrollBar(view, event, moved)
			return true
		end
		tableView:addEventListener("mouse", tableView)
	end

	function tableView:_finalize()
		self._isRemoved = true
		Runtime:removeEventListener("enterFrame", view)
		Runtime:removeEventListener("system", view)
		for _, record in pairs(rendered) do
			if record._view and record._view._slideTween then
				transition.cancel(record._view._slideTween)
			end
		end
		MomentumScrolling._stopMoving(view)
		removeStickyHeader()
		if categoryGroup.removeSelf and categoryGroup.parent then
			categoryGroup:removeSelf()
		end
		removeScrollBar()
	end

	if isGraphicsV1() and tableView.setReferencePoint then
		tableView:setReferencePoint(display.CenterReferencePoint)
	end
	tableView.x, tableView.y = widget._calculatePosition(tableView, opt)
	view._top = tableView.y

	return tableView
end

return M
