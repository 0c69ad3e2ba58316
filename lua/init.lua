-- Bootstrap chunk: the object and event model that scripts and the engine's
-- native event code share (the class scheme, event dispatchers, the global
-- Runtime object and the class of display-object proxies), followed by the Lua
-- side of the engine libraries. Runs once per Lua state, before any game
-- script.

------------------------------------------------------------------------------
-- Class scheme
------------------------------------------------------------------------------

local Object = {}

function Object.new(class, o)
	o = o or {}
	setmetatable(o, class)
	class.__index = class
	return o
end

function Object.newClass(class, o)
	local c = class:new(o)
	c._super = class
	return c
end

------------------------------------------------------------------------------
-- Event dispatcher: listener lists live in the object itself, one array per
-- event name for function listeners and one for table listeners.
------------------------------------------------------------------------------

local EventDispatcher = Object:newClass()

EventDispatcher._indexForType = { table = "_tableListeners", ["function"] = "_functionListeners" }

function EventDispatcher:getOrCreateTable(name, listenerType)
	local key = self._indexForType[listenerType]
	if not key then
		error("addEventListener: listener cannot be nil: " .. tostring(key))
	end

	local lists = self[key]
	if not lists then
		lists = {}
		self[key] = lists
	end
	local list = lists[name]
	if not list then
		list = {}
		lists[name] = list
	end
	return list
end

function EventDispatcher:addEventListener(name, listener)
	if not listener and self[name] then
		listener = self
	end
	local list = self:getOrCreateTable(name, type(listener))
	list[#list + 1] = listener
	return true
end

function EventDispatcher:didRemoveListener(name)
end

-- The listener meant (the dispatcher itself when none is given and it has a
-- method of the event's name), the lists of listeners of its type and the
-- list for name; either list nil when there is none.
local function findListenerList(self, name, listener)
	if not listener and self[name] then
		listener = self
	end
	local key = self._indexForType[type(listener)]
	local lists = key and self[key]
	return listener, lists, lists and lists[name]
end

function EventDispatcher:removeEventListener(name, listener)
	local meant, lists, list = findListenerList(self, name, listener)
	if not list then
		return nil
	end

	for i = 1, #list do
		if rawequal(list[i], meant) then
			table.remove(list, i)
			if #list == 0 then
				lists[name] = nil
			end
			self:didRemoveListener(name)
			return true
		end
	end
	return nil
end

function EventDispatcher:hasEventListener(name, listener)
	local meant, _, list = findListenerList(self, name, listener)
	if list then
		for i = 1, #list do
			if rawequal(list[i], meant) then
				return true
			end
		end
	end
	return false
end

function cloneArray(a)
	local copy = {}
	for i, v in ipairs(a) do
		copy[i] = v
	end
	return copy
end

display._initProfiling()

local profileHandles = {}
local profileLabels = {}

local function beginEventProfile(name)
	local handle = profileHandles[name]
	if handle == nil and type(name) == "string" then
		local label = name .. " (event)"
		handle = display._allocateProfile(label)
		profileHandles[name] = handle
		profileLabels[#profileLabels + 1] = label
	end
	return display._beginProfile(handle)
end

-- Every listener present when the dispatch begins is called once, in the order
-- added, function listeners before table listeners. A listener removed during
-- the dispatch is skipped; one added waits for the next dispatch. The result is
-- the last true value a listener returned, false when none did.
function EventDispatcher:dispatchEvent(event)
	local result = false
	local name = event.name
	local profile = nil

	local functionLists = self._functionListeners
	local functions = functionLists and functionLists[name]
	if functions and #functions > 0 then
		profile = beginEventProfile(name)
		local copy = cloneArray(functions)
		for i = 1, #copy do
			local listener = copy[i]
			display._addProfileEntry(profile, listener)
			if self:hasEventListener(name, listener) then
				local r = listener(event)
				if r then
					result = r
				end
			end
		end
	end

	local tableLists = self._tableListeners
	local tables = tableLists and tableLists[name]
	if tables and #tables > 0 then
		if profile == nil then
			profile = beginEventProfile(name)
		end
		local copy = cloneArray(tables)
		for i = 1, #copy do
			local listener = copy[i]
			display._addProfileEntry(profile, listener)
			if self:hasEventListener(name, listener) then
				local method = listener[name]
				if type(method) == "function" then
					local r = method(listener, event)
					if r then
						result = r
					end
				end
			end
		end
	end

	display._endProfile(profile)
	return result
end

function EventDispatcher:respondsToEvent(name)
	local functionLists = self._functionListeners
	local functions = functionLists and functionLists[name]
	if functions ~= nil then
		return functions
	end
	local tableLists = self._tableListeners
	return tableLists and tableLists[name]
end

function system.newEventDispatcher()
	return EventDispatcher:new()
end

------------------------------------------------------------------------------
-- Physics dispatcher: counts the collision listeners of every object together
-- and starts or stops the physics callbacks with the first and last of them.
------------------------------------------------------------------------------

local PhysicsDispatcher = EventDispatcher:newClass()

local physicsListenerCounts = { collision = 0, preCollision = 0, postCollision = 0, particleCollision = 0 }

function PhysicsDispatcher:addEventListener(name, listener)
	local result = EventDispatcher.addEventListener(self, name, listener)
	if result then
		local count = physicsListenerCounts[name]
		if count then
			if count == 0 then
				system.beginListener(name)
			end
			physicsListenerCounts[name] = count + 1
		end
	end
	return result
end

function PhysicsDispatcher:removeEventListener(name, listener)
	local result = EventDispatcher.removeEventListener(self, name, listener)
	if result then
		local count = physicsListenerCounts[name]
		if count then
			count = count - 1
			physicsListenerCounts[name] = count
			if count <= 0 then
				system.endListener(name)
			end
		end
	end
	return result
end

------------------------------------------------------------------------------
-- Runtime: the global dispatcher of application-wide events.
------------------------------------------------------------------------------

Runtime = PhysicsDispatcher:newClass()

Runtime._proxy = { __index = system.__proxyindex, __newindex = system.__proxynewindex }

local eventSources = { orientation = true, accelerometer = true, gyroscope = true, location = true, heading = true }

function Runtime:addEventListener(name, listener)
	local isFirst = not self:respondsToEvent(name)
	local result = self._super.addEventListener(self, name, listener)

	if name == "key" and system.getInfo("environment") == "simulator" then
		local platform = system.getInfo("platform")
		if platform == "ios" or platform == "tvos" or platform == "winphone" then
			print("WARNING: Runtime:addEventListener: real " .. platform .. " devices don't generate 'key' events")
		end
	end

	if isFirst and eventSources[name] then
		system.beginListener(name)
	end
	return result
end

function Runtime:didRemoveListener(name)
	if not self:respondsToEvent(name) and eventSources[name] then
		system.endListener(name)
	end
end

function Runtime:removeEventListener(name, listener)
	return self._super.removeEventListener(self, name, listener)
end

function Runtime:hasEventSource(name)
	return system.hasEventSource(name)
end

function Runtime:setCheckGlobals(flag)
end

function Runtime.verifyListener(listener, name)
	local t = type(listener)
	if t == "function" then
		return listener
	elseif t == "table" and type(listener[name]) == "function" then
		return listener
	end
	return nil
end

function Runtime.callListener(listener, name, ...)
	local t = type(listener)
	if t == "function" then
		return listener(...)
	elseif t == "table" then
		return listener[name](listener, ...)
	end
end

Runtime.Object = { new = Object.new }

local lastFrame, lastFrameTime

Runtime:addEventListener("enterFrame", function(event)
	lastFrame = event.frame
	lastFrameTime = event.time
end)

function Runtime.getFrameID()
	return lastFrame + 1
end

function Runtime.getFrameStartTime()
	return lastFrameTime
end

------------------------------------------------------------------------------
-- The class of every display-object proxy.
------------------------------------------------------------------------------

local DisplayObject = PhysicsDispatcher:new()

function DisplayObject:addEventListener(name, listener)
	local isFirst = not self:respondsToEvent(name)
	local result = PhysicsDispatcher.addEventListener(self, name, listener)
	if isFirst then
		self:_setHasListener(name, true)
	end
	return result
end

function DisplayObject:removeEventListener(name, listener)
	local result = PhysicsDispatcher.removeEventListener(self, name, listener)
	if not self:respondsToEvent(name) then
		self:_setHasListener(name, false)
	end
	return result
end

system.__proxyregister("DisplayObject", DisplayObject)

------------------------------------------------------------------------------
-- Library extensions written in Lua.
------------------------------------------------------------------------------

local saved = {
	print = print,
	require = require,
	native = {
		newVideo = native.newVideo,
		canShowPopup = native.canShowPopup,
		showPopup = native.showPopup,
		newTextField = native.newTextField,
		newTextBox = native.newTextBox,
	},
	system = { getInfo = system.getInfo },
}

-- display ---------------------------------------------------------------------

function display.loadRemoteImage(url, method, listener, ...)
	local arguments = { ... }
	local count = select("#", ...)
	local index = 1
	local parameters, filename, baseDir, x, y

	if type(arguments[index]) == "table" then
		parameters = arguments[index]
		index = index + 1
	end
	if type(arguments[index]) == "string" then
		filename = arguments[index]
		index = index + 1
	end
	if type(arguments[index]) == "userdata" then
		baseDir = arguments[index]
		index = index + 1
	end
	if index + 1 <= count and type(arguments[index]) == "number" and type(arguments[index + 1]) == "number" then
		x = arguments[index]
		y = arguments[index + 1]
	end
	baseDir = baseDir or system.DocumentsDirectory

	if not filename then
		print("ERROR: no destination filename supplied to display.loadRemoteImage()")
		return
	end

	local request = { x = x, y = y, filename = filename, baseDir = baseDir, listener = listener }
	function request.networkRequest(self, event)
		if not event.isError and event.phase == "ended" then
			event.target = display.newImage(self.filename, self.baseDir, self.x, self.y)
		end
		Runtime.callListener(self.listener, event.name, event)
	end

	if parameters then
		network.download(url, method, request, parameters, filename, baseDir)
	else
		network.download(url, method, request, filename, baseDir)
	end
end

function display.remove(object)
	if object ~= nil and type(object.removeSelf) == "function" then
		object.removeSelf(object)
	end
end

function display.newRetinaText(...)
	print("WARNING: display.newRetinaText() has been deprecated. display.newText() is now retina-aware.")
	return display.newText(...)
end

-- built-in libraries as globals ----------------------------------------------

timer = require("timer")
easing = require("easing")
transition = require("transition")

-- collectgarbage --------------------------------------------------------------

local standardCollectGarbage = collectgarbage
local collectOrphans = display._collectOrphans
display._collectOrphans = nil

function collectgarbage(option, argument)
	-- "collectorphans" frees only the display objects removed from the
	-- display; the standard collector does not know the option.
	if option == "collectorphans" then
		if collectOrphans then
			collectOrphans()
		end
		return 0
	end
	local standardOption = option
	if option == "collectlua" then
		standardOption = "collect"
	end
	local result = standardCollectGarbage(standardOption, argument)
	if option == "collect" and collectOrphans then
		collectOrphans()
	end
	return result
end

-- network ---------------------------------------------------------------------

network = nil
do
	local ok, module = pcall(require, "network")
	if ok then
		network = module
	end
end

-- table, math, string ---------------------------------------------------------

function table.indexOf(t, value)
	if type(t) == "table" then
		for i = 1, #t do
			if t[i] == value then
				return i
			end
		end
	end
	return nil
end

function table.copy(...)
	local result = {}
	for i = 1, select("#", ...) do
		local t = select(i, ...)
		if type(t) == "table" then
			local j = 1
			while t[j] ~= nil do
				result[#result + 1] = t[j]
				j = j + 1
			end
		end
	end
	return result
end

function math.round(x)
	return math.floor(x + 0.5)
end

function string.starts(s, prefix)
	return string.sub(s, 1, string.len(prefix)) == prefix
end

function string.ends(s, suffix)
	return suffix == "" or string.sub(s, -string.len(suffix)) == suffix
end

-- videos paused by a suspension -----------------------------------------------

local videos = setmetatable({}, { __mode = "kv" })
local pausedVideos = setmetatable({}, { __mode = "kv" })

Runtime:addEventListener("_internalSystem", function(event)
	if event.type == "applicationSuspend" then
		for video in pairs(pausedVideos) do
			pausedVideos[video] = nil
		end
		for video in pairs(videos) do
			if not video.isPaused then
				if type(video.pause) == "function" then
					video:pause()
					pausedVideos[video] = video
				else
					videos[video] = nil
				end
			end
		end
	elseif event.type == "applicationResume" then
		for video in pairs(pausedVideos) do
			if type(video.play) == "function" then
				video:play()
			end
		end
		for video in pairs(pausedVideos) do
			pausedVideos[video] = nil
		end
	end
end)

-- print and require -----------------------------------------------------------

print = kestrobaselib.print

local buildSettingsPath, buildSettings

local function readBuildSettings()
	local path = system.pathForFile("build.settings", system.ResourceDirectory)
	if path ~= buildSettingsPath then
		buildSettingsPath = path
		buildSettings = nil
		local file = path and io.open(path, "r")
		if file then
			local source = file:read("*a")
			file:close()
			local chunk = source and loadstring(source)
			if chunk and pcall(chunk) then
				buildSettings = settings
			end
			settings = nil
		end
	end
	return buildSettings
end

local function warnUnconfiguredPlugin(name)
	local plugins = readBuildSettings()
	plugins = type(plugins) == "table" and plugins.plugins
	if type(plugins) ~= "table" then
		plugins = {}
	end
	if plugins[name] ~= nil then
		return
	end
	for key in pairs(plugins) do
		if type(key) == "string" then
			local a, b = key .. ".", name .. "."
			if string.starts(b, a) or string.starts(a, b) then
				return
			end
		end
	end
	local message = "WARNING: " .. name .. " is not configured in build.settings" .. "\nstack traceback:\n"
	for line in string.gmatch(debug.traceback(), "[^\n]+") do
		if string.ends(line, "in main chunk") then
			message = message .. line .. "\n"
		end
	end
	print(message)
end

function require(name)
	if type(name) == "string" and string.find(name, "/", 1, true) then
		error("Error calling 'require(\"" .. name .. "\")'. Lua requires package names to use '.' as path separators, not '/'. Replace the '/' characters with '.' and try again.", 2)
	end

	local environment = system.getInfo("environment")
	local platform = system.getInfo("platform")
	if environment ~= "simulator" and platform ~= "win32" and platform ~= "macos" then
		return saved.require(name)
	end

	if type(name) ~= "string" or not (string.starts(name, "plugin.") or string.match(name, "KestroProvider%.(.*)%.(.*)")) then
		return saved.require(name)
	end

	if environment == "simulator" and not string.starts(name, "KestroProvider.") then
		warnUnconfiguredPlugin(name)
	end

	local ok, result = pcall(saved.require, name)
	if ok then
		return result
	end
	if type(result) == "string" and string.starts(result, "error loading module") then
		error(result, 2)
	end
	return saved.require((string.gsub(name, "%.", "_")))
end

-- native ----------------------------------------------------------------------

function native.newVideo(...)
	local video = saved.native.newVideo(...)
	if video then
		videos[video] = video
	end
	return video
end

function native._getProvider(library, provider)
	if not provider then
		return nil
	end
	local ok, module = pcall(require, "KestroProvider.native." .. tostring(library) .. "." .. tostring(provider))
	if ok then
		return module
	end
	return nil
end

function native.canShowPopup(...)
	local result = saved.native.canShowPopup(...)
	if not result then
		local provider = native._getProvider("popup", (...))
		if provider and type(provider.canShowPopup) == "function" then
			result = provider.canShowPopup(...)
		end
	end
	return result
end

function native.showPopup(...)
	local result = false
	if saved.native.canShowPopup((...)) then
		result = saved.native.showPopup(...)
	else
		local provider = native._getProvider("popup", (...))
		if provider and type(provider.showPopup) == "function" then
			result = provider.showPopup(...)
		end
	end
	return result
end

-- Native text objects follow changes of the content scale.
local fontScaler = {}
do
	local scaled = {}
	local lastScale = nil

	local function onFinalize(event)
		local target = event.target
		for i = #scaled, 1, -1 do
			if scaled[i] == target then
				table.remove(scaled, i)
			end
		end
	end

	function fontScaler.autoScaleFontFor(object)
		if lastScale == nil then
			lastScale = display.contentScaleY
		end
		scaled[#scaled + 1] = object
		object:addEventListener("finalize", onFinalize)
	end

	Runtime:addEventListener("resize", function()
		local scale = display.contentScaleY
		if scale == lastScale then
			return
		end
		if lastScale ~= nil then
			local factor = lastScale / scale
			for i = 1, #scaled do
				local object = scaled[i]
				local wasScaled = object.isFontSizeScaled
				object.isFontSizeScaled = true
				object.size = object.size * factor
				object.isFontSizeScaled = wasScaled
			end
		end
		lastScale = scale
	end)
end

local function textMargin(field)
	local margin = field.margin
	if type(margin) == "number" and margin >= 0 then
		return margin
	end
	return 0
end

local function resizeFontToFitHeight(field)
	local wasScaled = field.isFontSizeScaled
	field.isFontSizeScaled = true
	local margin = textMargin(field)
	local size
	local probe = display.newText("X", 0, 0, field.font)
	if probe then
		size = probe.size * ((field.contentHeight - 2 * margin) / probe.contentHeight)
		probe:removeSelf()
	end
	if size then
		field.size = size
	end
	field.isFontSizeScaled = wasScaled
end

local function resizeHeightToFitFont(field)
	local wasScaled = field.isFontSizeScaled
	field.isFontSizeScaled = true
	local font = field.font
	field.isFontSizeScaled = wasScaled
	local probe = display.newText("X", 0, 0, font)
	if not probe then
		return
	end
	local height = probe.contentHeight
	probe:removeSelf()
	field.height = height + 2 * textMargin(field)
end

function native.newTextField(...)
	local field = saved.native.newTextField(...)
	if field then
		field.isFontSizeScaled = display.getDefault("isNativeTextFieldFontSizeScaled")
		if type(field.resizeFontToFitHeight) ~= "function" or type(field.resizeHeightToFitFont) ~= "function" then
			field.resizeFontToFitHeight = resizeFontToFitHeight
			field.resizeHeightToFitFont = resizeHeightToFitFont
		end
		fontScaler.autoScaleFontFor(field)
		field:resizeFontToFitHeight()
	end
	return field
end

function native.newTextBox(...)
	local box = saved.native.newTextBox(...)
	if box then
		box.isFontSizeScaled = display.getDefault("isNativeTextBoxFontSizeScaled")
		fontScaler.autoScaleFontFor(box)
	end
	return box
end

-- error alerts ----------------------------------------------------------------

function Runtime.hideErrorAlerts()
	Runtime:addEventListener("unhandledError", function()
		return true
	end)
end

-- system.getInfo --------------------------------------------------------------

function system.getInfo(key, ...)
	if key == "isoLanguageCode" then
		local code = saved.system.getInfo(key, ...)
		if type(code) ~= "string" then
			return ""
		end
		code = string.gsub(string.lower(code), "_", "-")
		if string.starts(code, "zh") and not string.ends(code, "hans") and not string.ends(code, "hant") then
			local country = saved.system.getInfo("isoCountryCode")
			country = type(country) == "string" and string.lower(country) or ""
			if country == "cn" or country == "sg" then
				code = code .. "-hans"
			else
				code = code .. "-hant"
			end
		end
		return code
	elseif key == "isoCountryCode" then
		local code = saved.system.getInfo(key, ...)
		if type(code) ~= "string" then
			return ""
		end
		return string.lower(code)
	end
	return saved.system.getInfo(key, ...)
end

-- launch analytics ------------------------------------------------------------

function sendLaunchAnalytics()
	if system.getInfo("environment") == "simulator" then
		return nil
	end
	local ok, analytics = pcall(require, "tevaline")
	if ok and type(analytics) == "table" and analytics.launchAnalytics then
		local called, result = pcall(analytics.launchAnalytics)
		if called then
			return result
		end
	end
	return nil
end

-- platform line ---------------------------------------------------------------

if system.getInfo("model") ~= "(null)" then
	print("Platform: " .. table.concat({
		tostring(system.getInfo("model")),
		tostring(system.getInfo("architectureInfo")),
		tostring(system.getInfo("platformVersion")),
		tostring(system.getInfo("GL_RENDERER")),
		tostring(system.getInfo("GL_VERSION")),
		tostring(system.getInfo("build")),
		tostring(system.getPreference("ui", "language")),
	}, " / ") .. " | " .. table.concat({
		tostring(system.getPreference("locale", "country")),
		tostring(system.getPreference("locale", "identifier")),
		tostring(system.getPreference("locale", "language")),
	}, " | "))
end

Runtime._G = _G
