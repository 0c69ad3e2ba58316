-- widget: the entry point of the widget library. It holds the current theme,
-- offers one constructor per widget kind (each loads its module on first
-- use) and gives the widget modules their common base: the widget group,
-- the requirement checks, frame lookup in a theme sheet, hit testing and
-- positioning.

local widget = {
	version = "2.0",
	themeName = "default",
	theme = nil,
	mouseEventsEnabled = false,
	_oldAnchorX = 0.5,
	_oldAnchorY = 0.5,
}

local function isGraphicsV1()
	return display.getDefault("graphicsCompatibility") == 1
end

-- A display group whose removeSelf first removes the widgets inside it, so
-- their finalisers (timers, listeners) run when a whole tree goes away.
local plainNewGroup = display.newGroup

-- The children are counted, not read from numChildren, which a script may
-- have shadowed with a field of its own.
local function childCount(group)
	local count = 0
	while rawequal(type(group[count + 1]), "table") do
		count = count + 1
	end
	return count
end

local function removeWidgetsIn(group)
	for i = childCount(group), 1, -1 do
		local child = group[i]
		if type(child) == "table" then
			if child._isWidget then
				child:removeSelf()
			elseif child.numChildren then
				removeWidgetsIn(child)
			end
		end
	end
end

function display.newGroup(...)
	local group = plainNewGroup(...)
	function group:removeSelf()
		removeWidgetsIn(self)
		local parent = self.parent
		-- A group already removed, or one whose parent is gone, has nothing
		-- left to leave.
		if parent then
			parent:remove(self)
		end
	end
	return group
end

local function removeWidget(self)
	if type(self._finalize) == "function" then
		self:_finalize()
	end
	return self:_removeSelf()
end

local function setWidgetFields(group, options)
	options = options or {}
	group.id = options.id or "widget*"
	group.baseDir = options.baseDir or system.ResourceDirectory
	group._isWidget = true
	group._widgetType = options.widgetType
	group._removeSelf = group.removeSelf
	group.removeSelf = removeWidget
	group._loseFocus = function() end
	return group
end

function widget._new(options)
	local group = display.newGroup()
	if not isGraphicsV1() then
		group.anchorChildren = true
	end
	return setWidgetFields(group, options)
end

function widget._newContainer(options)
	local container
	if isGraphicsV1() then
		container = display._newContainer(display.contentWidth, display.contentHeight)
	else
		container = display.newContainer(display.contentWidth, display.contentHeight)
	end
	return setWidgetFields(container, options)
end

function widget.setTheme(themeName)
	widget.theme = require(themeName)
	widget.themeName = themeName
end

function widget.setMouseEventsEnabled(enabled)
	widget.mouseEventsEnabled = enabled
end

function widget.isSeven()
	return widget.themeName == "widget_theme_ios7"
end

function widget.isHolo()
	if widget.themeName == "widget_theme_android_holo_dark" or widget.themeName == "widget_theme_android_holo_light" then
		return true
	end
end

function widget._checkRequirements(options, themeOptions, widgetName)
	if options and (options.defaultFile or options.overFile) then
		return
	end
	if not options and not themeOptions then
		error("WARNING: Either you haven't set a theme using widget.setTheme or the widget theme you are using does not support " .. widgetName, 3)
	end
	local hasData = (options and options.data) or (themeOptions and themeOptions.data)
	if not hasData then
		if widget.theme then
			error("ERROR: " .. widgetName .. ": theme data file expected, got nil", 3)
		else
			error("ERROR: " .. widgetName .. ": Attempt to create a widget with no custom imageSheet data set and no theme set, if you want to use a theme, you must call widget.setTheme( theme )", 3)
		end
	end
	local hasSheet = (options and options.sheet) or (themeOptions and themeOptions.sheet)
	if not hasSheet then
		if widget.theme then
			error("ERROR: " .. widgetName .. ": Theme sheet expected, got nil", 3)
		else
			error("ERROR: " .. widgetName .. ": Attempt to create a widget with no custom imageSheet set and no theme set, if you want to use a theme, you must call widget.setTheme( theme )", 3)
		end
	end
end

function widget._getFrameIndex(themeOptions, frameName)
	if type(themeOptions) ~= "table" or type(themeOptions.data) ~= "string" then
		return nil
	end
	local ok, data = pcall(require, themeOptions.data)
	if ok and type(data) == "table" and type(data.getFrameIndex) == "function" then
		return data:getFrameIndex(frameName)
	end
	return nil
end

-- The frame of a widget part: the options' own frame under key, else the
-- frame the theme names under themeKey (key when nil), looked up in the
-- theme's sheet. A widget drawn from a sheet of its own passes no theme
-- (nil or false).
function widget._frameFor(options, themeOptions, key, themeKey)
	if options[key] then
		return options[key]
	end
	themeKey = themeKey or key
	if themeOptions and themeOptions[themeKey] then
		return widget._getFrameIndex(themeOptions, themeOptions[themeKey])
	end
	return nil
end

-- The image sheet a widget draws from: the options' own sheet, else a new
-- one over the theme's image and frame data.
function widget._sheetFor(options, themeOptions)
	return options.sheet or graphics.newImageSheet(themeOptions.sheet, require(themeOptions.data):getSheet())
end

-- The position options every widget takes: left and top (0 when missing),
-- or x and y, which win when both are given.
function widget._readPosition(opt, options)
	opt.left = options.left or 0
	opt.top = options.top or 0
	opt.x = options.x
	opt.y = options.y
	if options.x and options.y then
		opt.left, opt.top = 0, 0
	end
end

function widget._isWithinBounds(object, event)
	local bounds = object and object.contentBounds
	if type(bounds) ~= "table" or type(event.x) ~= "number" or type(event.y) ~= "number" then
		return true
	end
	return event.x >= bounds.xMin and event.x <= bounds.xMax and event.y >= bounds.yMin and event.y <= bounds.yMax
end

function widget._calculatePosition(object, options)
	if options.x and options.y then
		return options.x, options.y, options.x, options.y
	end
	local left, top = options.left or 0, options.top or 0
	if isGraphicsV1() then
		local x, y = left + object.contentWidth * 0.5, top + object.contentHeight * 0.5
		return x, y, x, y
	end
	local x = left + widget._oldAnchorX * object.contentWidth
	local y = top + widget._oldAnchorY * object.contentHeight
	return math.floor(x), math.floor(y), x, y
end

-- A copy of an event table, so the copy a listener gets can be changed
-- without touching the event still being dispatched.
function widget._copyEvent(event)
	local copy = {}
	for k, v in pairs(event) do
		copy[k] = v
	end
	return copy
end

-- A widget removed while it holds the touch focus lets go of it.
function widget._releaseFocus(view)
	if view._isFocus then
		display.getCurrentStage():setFocus(nil)
		view._isFocus = false
	end
end

widget._isGraphicsV1 = isGraphicsV1

function widget._convertColorToV1(color)
	for i = 1, #color do
		color[i] = color[i] * 255
	end
end

-- A deep copy of a colour or a {default, over} table of colours, so a widget
-- never scales or changes a table that a theme or another widget shares.
-- Only plain tables two levels deep are copied (a colour, or a table of
-- state colours); anything else is kept as it is.
local function copyColor(color, depth)
	if type(color) ~= "table" or getmetatable(color) ~= nil or depth > 2 then
		return color
	end
	local copy = {}
	for k, v in pairs(color) do
		copy[k] = copyColor(v, depth + 1)
	end
	return copy
end

function widget._copyColor(color)
	return copyColor(color, 1)
end

function widget._fileExists(fileName, baseDir)
	return system.pathForFile(fileName, baseDir or system.ResourceDirectory, true)
end

function widget._loseFocus()
end

-- Every constructor runs with the default anchors at the centre; the
-- caller's defaults come back afterwards, also when the constructor raises,
-- and the new widget is anchored as they say.
local function construct(moduleName, themeKey)
	return function(options)
		local module = require(moduleName)
		local themeOptions
		if themeKey and widget.theme then
			themeOptions = widget.theme[themeKey]
			if themeOptions and options and options.style and type(themeOptions[options.style]) == "table" then
				themeOptions = themeOptions[options.style]
			end
		end
		if isGraphicsV1() then
			if themeKey then
				return module.new(options, themeOptions)
			end
			return module.new(options)
		end
		local oldAnchorX, oldAnchorY = display.getDefault("anchorX"), display.getDefault("anchorY")
		widget._oldAnchorX, widget._oldAnchorY = oldAnchorX, oldAnchorY
		display.setDefault("anchorX", 0.5)
		display.setDefault("anchorY", 0.5)
		local ok, result
		if themeKey then
			ok, result = pcall(module.new, options, themeOptions)
		else
			ok, result = pcall(module.new, options)
		end
		display.setDefault("anchorX", oldAnchorX)
		display.setDefault("anchorY", oldAnchorY)
		if not ok then
			error(result, 0)
		end
		if type(result) == "table" then
			result.anchorX, result.anchorY = oldAnchorX, oldAnchorY
		end
		return result
	end
end

widget.newScrollView = construct("widget_scrollview", nil)
widget.newTableView = construct("widget_tableview", "tableView")
widget.newPickerWheel = construct("widget_pickerWheel", "pickerWheel")
widget.newSlider = construct("widget_slider", "slider")
widget.newTabBar = construct("widget_tabbar", "tabBar")
widget.newButton = construct("widget_button", "button")
widget.newSpinner = construct("widget_spinner", "spinner")
widget.newSwitch = construct("widget_switch", "switch")
widget.newStepper = construct("widget_stepper", "stepper")
widget.newSearchField = construct("widget_searchField", "searchField")
widget.newProgressView = construct("widget_progressView", "progressView")
widget.newSegmentedControl = construct("widget_segmentedControl", "segmentedControl")

-- The widget modules require this one; being in package.loaded before the
-- theme loads lets a theme module require "widget" too.
package.loaded[...] = widget

if system.getInfo("platformName") == "Android" then
	widget.setTheme("widget_theme_android_holo_light")
else
	widget.setTheme("widget_theme_ios7")
end

return widget
