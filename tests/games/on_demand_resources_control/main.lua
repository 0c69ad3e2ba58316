-- Pausing, resuming and cancelling requests, their priorities, releasing a
-- tag, and the per-request listener replaced by a later request.
local odr = require("plugin.onDemandResources")

odr.setEventListener(function(event)
	print("global", event.tag, event.isError, event.errorCode, event.error)
end)

odr.request("a", function(event) print("first a listener", event.isError) end)
odr.request("a", function(event) print("a done", event.isError) end)
odr.setDownloadPriority("a", "urgent")
print("urgent", odr.getDownloadPriority("a") > 1e300)
odr.setDownloadPriority("a", 0.25)
print("priority", odr.getDownloadPriority("a"))
odr.setPreservationPriority("a", 0.75)
print("preservation", odr.getPreservationPriority("a"))
odr.setPreservationPriority("a", 7)
print("preservation bad", odr.getPreservationPriority("a"))

odr.request("b", function(event) print("b listener", event.isError) end)

timer.performWithDelay(150, function()
	print("a at", odr.progress("a"))
	odr.pause("a")
	odr.cancel("b")
	odr.progress("b")
	timer.performWithDelay(500, function()
		print("a paused at", odr.progress("a"))
		odr.resume("a")
	end)
end)

timer.performWithDelay(2000, function()
	odr.release("a")
	print("released path", odr.path("f1.txt") ~= nil)
	print("escape", odr.path("../main.lua"))
	odr.path()
	odr.request("a", false)
end)
