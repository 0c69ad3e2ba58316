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
