-- A native plugin built as a shared object, found in the game's plugins
-- folder and used through the plugin API.

local probe = require("plugin.probe")
print("probe loaded", type(probe), probe.name, probe.publisherId, probe.version, probe.revision)
print("same module", require("plugin.probe") == probe)

-- Functions registered by the plugin, with the library as their upvalue.
print("add", probe.add(2, 3.5))
print("add error", (pcall(probe.add, "x")))

-- Properties the table lacks come from the plugin.
print("answer", probe.answer, "calls", probe.calls)
print("unknown", probe.nothingHere)

-- Events: one to Runtime, one to a listener.
local heard
Runtime:addEventListener("probeEvent", function(event)
	heard = event.value
	return true
end)
print("dispatch", probe.dispatch("probeEvent", "hello"), heard)
print("listener", probe.call(function(event) return event.name .. ":" .. event.phase end, "ended"))
local tableListener = { probe = function(self, event) return "table " .. event.phase end }
print("table listener", probe.call(tableListener))
print("not a listener", probe.call(42))

-- A provider class defined by the plugin.
local provider = probe.newProvider("mock")
print("provider", type(provider), provider and provider.name, probe.publisherId)
local class = require("KestroProvider.plugin.probe")
print("provider class", type(class), provider and provider:instanceOf(class))
print("popup provider", type(require("KestroProvider.native.popup")))

-- Log lines: with the Lua location, with the warning prefix, and plain.
probe.log("abc")

-- A module no loader finds.
local ok, message = pcall(require, "plugin.missing")
print("missing", ok, message:find("plugin_missing.so", 1, true) ~= nil)

display.newRect(160, 240, 320, 480):setFillColor(0, 0, 1)

-- Textures whose pixels the plugin writes: a red one, drawn; a green one
-- repainted blue and invalidated; an empty one and one without pixels,
-- which draw nothing.
local red = probe.newTexture(8, 8, 255, 0, 0)
print("texture", red.filename, red.baseDir == system.VirtualTexturesDirectory, red.type, red.width, red.height)
print("texture field", red.requests, red.nothing)
local green = probe.newTexture(4, 4, 0, 255, 0)
print("second texture", green.filename)
print("refused", probe.badTexture("size"), probe.badTexture("callbacks"))
print("paint other", probe.paint({}))
local empty = probe.newTexture(0, 0, 0, 0, 0)
local hollow = probe.newTexture(4, 4, 255, 255, 255, true)

local function show(texture, x, y)
	local image = display.newImage(texture.filename, texture.baseDir)
	image.x, image.y = x, y
	image.width, image.height = 80, 80
	return image
end
show(red, 60, 60)
show(green, 260, 60)
show(empty, 60, 420)
show(hollow, 260, 420)

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if frame == 2 then
		print("requests after first draw", red.requests)
		print("repaint", probe.paint(green, 0, 0, 255))
		green:invalidate()
	elseif frame == 4 then
		print("requests after invalidate", green.requests)
		red:releaseSelf()
	end
end)

-- Bytes lent through memory proxies: by the object's metatable, by a Lua
-- string, and through a bound lookup slot.
local buffer = probe.newBuffer("hello")
print("memory", probe.readMemory(buffer))
print("memory string", (probe.readMemory("lua text")))
print("memory none", probe.readMemory(42))
print("memory write", probe.writeMemory(buffer, "HELLO!"), (probe.readMemory(buffer)))
print("memory write string", probe.writeMemory("abc", "x"))
local encoding, slot = probe.bindBuffer(buffer, 7)
print("memory lookup", type(encoding), slot, probe.readMemory(encoding))
print("memory release", probe.releaseSlot(slot), probe.readMemory(encoding))
print("memory release again", probe.releaseSlot(slot))
