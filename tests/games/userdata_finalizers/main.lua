-- Every kind of userdata a script can reach has its finaliser called by hand
-- (twice, and once on a value of another kind), then every method and
-- property it has is used: each use works or raises a Lua error, never
-- touches freed memory.
local network = require("network")
local iCloud = require("plugin.iCloud")
local sqlite3 = require("sqlite3")
physics = require("physics")
physics.start()

-- The userdata inside a value: itself, or its "_proxy", or a record's [0].
local function userdataOf(value)
	if type(value) == "userdata" then
		return value
	end
	if type(value) == "table" then
		if type(rawget(value, "_proxy")) == "userdata" then
			return rawget(value, "_proxy")
		end
		if type(rawget(value, 0)) == "userdata" then
			return rawget(value, 0)
		end
	end
end

-- Each case: a label, a maker, and the uses to try afterwards (names of
-- methods called with the value, or properties read).
local cases = {
	{ "network request id", function() return network.request("http://127.0.0.1:9/", "GET", function() end) end,
		{ cancel = function(id) return network.cancel(id) end, equal = function(id) return id == id end } },
	{ "iCloud record", function() return iCloud.recordCreate({ type = "Score", recordName = "a", table = { p = 1 } }) end,
		{ "save", "get", "set", "table", "metadata" } },
	{ "sqlite3 database", function() return sqlite3.open_memory() end,
		{ "exec", "isopen", "close", "prepare", "nrows", "rows", "urows", "errmsg", "errcode", "changes",
		  "total_changes", "last_insert_rowid" } },
	{ "sqlite3 statement", function()
			local db = sqlite3.open_memory()
			db:exec("CREATE TABLE t (a)")
			return db:prepare("SELECT a FROM t")
		end,
		{ "step", "reset", "finalize", "isopen", "columns", "get_names", "get_values", "nrows", "rows", "urows",
		  "bind_values", "bind", "get_value" } },
	{ "paint", function() return display.newRect(10, 10, 4, 4).fill end, { "type", "r", "g", "b", "a", "effect" } },
	{ "image paint", function()
			local rect = display.newRect(10, 10, 4, 4)
			rect.fill = { type = "image", filename = "pink.png" }
			return rect.fill
		end, { "type", "filename", "x", "y", "scaleX", "rotation" } },
	{ "effect", function()
			local rect = display.newRect(10, 10, 4, 4)
			rect.fill.effect = "filter.blur"
			return rect.fill.effect
		end, { "horizontal", "vertical", "_properties" } },
	{ "texture", function() return graphics.newTexture({ type = "image", filename = "pink.png" }) end,
		{ "preload", "releaseSelf", "filename", "baseDir", "type", "wrapX", "wrapY", "magFilter", "minFilter",
		  rect = function(texture) return display.newImageRect(texture.filename, texture.baseDir, 4, 4) end } },
	{ "image sheet", function()
			return graphics.newImageSheet("pink.png", { width = 2, height = 2, numFrames = 1 })
		end, { image = function(sheet) return display.newImage(sheet, 1) end } },
	{ "display object", function() return display.newRect(10, 10, 4, 4) end,
		{ "x", "removeSelf", "translate", "setFillColor", "contentBounds", "parent" } },
	{ "joint", function()
			local a = display.newRect(10, 10, 4, 4)
			local b = display.newRect(20, 10, 4, 4)
			physics.addBody(a)
			physics.addBody(b)
			return physics.newJoint("pivot", a, b, 15, 10)
		end, { "getAnchorA", "getReactionForce", "removeSelf", "isLimitEnabled", "jointType", "reactionTorque" } },
	{ "mask", function() return graphics.newMask("pink.png") end,
		{ set = function(mask) return display.newRect(10, 10, 4, 4):setMask(mask) end } },
	{ "font", function() return native.newFont("DejaVu Sans", 12) end,
		{ text = function(font) return display.newText("a", 10, 10, font, 12) end } },
	{ "local notification", function() return require("plugin.notifications.v2").scheduleNotification(60, { alert = "a" }) end,
		{ cancel = function(id) return require("plugin.notifications.v2").cancelNotification(id) end } },
	{ "recording", function() return media.newRecording(system.pathForFile("r.wav", system.TemporaryDirectory)) end,
		{ "startRecording", "stopRecording", "isRecording", "getSampleRate", "setSampleRate", "startTuner",
		  "stopTuner", "getTunerFrequency", "getTunerVolume" } },
}

local function use(value, name)
	if type(name) == "function" then
		return name(value)
	end
	local member = value[name]
	if type(member) == "function" then
		return member(value)
	end
	return member
end

local function sweep(label, make, uses)
	local made, value = pcall(make)
	local box = made and userdataOf(value)
	if not box then
		print(label .. ": not made " .. tostring(value))
	else
		local gc = rawget(debug.getmetatable(box) or {}, "__gc")
		if gc then
			pcall(gc, box)
			pcall(gc, box)
			pcall(gc, io.stdout)
		end
		local errors, worked, first = 0, 0, nil
		for _, name in pairs(uses) do
			local ok, message = pcall(use, value, name)
			if ok then
				worked = worked + 1
			else
				errors = errors + 1
				first = first or tostring(message):gsub("^main%.lua:%d+: ", "")
			end
		end
		print(string.format("%s: finaliser %s, %d uses ran, %d raised%s", label, gc and "called" or "none", worked,
			errors, first and (": " .. first) or ""))
	end
end

for _, case in ipairs(cases) do
	sweep(case[1], case[2], case[3])
end

-- A collision's contact lives only during its event.
local falling = display.newRect(50, 50, 10, 10)
local ground = display.newRect(50, 56, 40, 10)
physics.addBody(falling)
physics.addBody(ground, "static")
falling:addEventListener("collision", function(event)
	if event.phase == "began" and event.contact then
		sweep("contact", function() return event.contact end,
			{ "isTouching", "isEnabled", "bounce", "friction", "tangentSpeed",
			  disable = function(contact) contact.isEnabled = false end })
	end
end)
-- The same contact goes on to the other object's listener.
ground:addEventListener("collision", function(event)
	if event.phase == "began" then
		print("contact after release", type(event.contact), event.contact and event.contact.isTouching)
	end
end)

-- A request id hands out no metatable functions.
local id = network.request("http://127.0.0.1:9/", "GET", function() end)
print("request id method", pcall(function() return id:__gc() end))

-- The network library's own userdata, kept in the registry.
for key, value in pairs(debug.getregistry()) do
	if type(key) == "userdata" and type(value) == "string" and value:find("NetworkLibrary", 1, true) then
		pcall(rawget(debug.getmetatable(key), "__gc"), key)
	end
end
print("network after release", pcall(network.request, "http://127.0.0.1:9/", "GET", function() end))
print("cancel after release", pcall(network.cancel, id))
collectgarbage("collect")

-- A game controller, and then its button presses naming it.
Runtime:addEventListener("inputDeviceStatus", function(event)
	if event.device.connectionState == "connected" then
		sweep("input device", function() return event.device end,
			{ "descriptor", "type", "productName", "displayName", "connectionState", "playerNumber", "driver",
			  "MFiProfile", "canVibrate", "permanentId", "androidDeviceId", "isConnected", "getAxes", "vibrate",
			  "reassignedName" })
	end
end)
Runtime:addEventListener("key", function(event)
	print("key from released device", event.keyName, event.phase, event.device ~= nil)
end)

Runtime:addEventListener("enterFrame", function(event)
	if event.frame == 3 then
		collectgarbage("collect")
		print("still running")
	end
end)
