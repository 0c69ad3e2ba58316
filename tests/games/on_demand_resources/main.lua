-- On-demand resources: a known tag downloads (two files, with progress) and
-- its image is shown; an unknown tag fails; a second request of a fetched tag
-- completes at once.
local odr = require("plugin.onDemandResources")
display.newRect(160, 240, 320, 480):setFillColor(0, 0, 1)

print("path before", odr.path("hero.png"))
odr.request("level2")
odr.progress("nothing")
print("priority", odr.getDownloadPriority("level2"))
odr.setDownloadPriority("level2", "soon")
print("priority now", odr.getDownloadPriority("level2"))

odr.setEventListener(function(event)
	print("global", event.type, event.tag, event.isError, event.errorCode)
end)

odr.request("level2", false, function(event)
	print("check", event.tag, event.isError, event.errorCode)
end)

local function onLevel2(event)
	print("level2", event.type, event.isError, event.errorCode)
	if event.isError then
		return
	end
	print("progress", odr.progress("level2"))
	local path = odr.path("hero.png")
	print("path", path ~= nil and string.sub(path, -19) or nil)
	local hero = display.newImage("odr/level2/hero.png", 160, 240)
	print("hero", hero ~= nil)
	odr.request("level2", function(again)
		print("again", again.isError, again.errorCode)
	end)
end

timer.performWithDelay(50, function()
	odr.request("level2", onLevel2)
	timer.performWithDelay(150, function()
		print("halfway", odr.progress("level2"))
	end)
end)

odr.request("level9", function(event)
	print("level9", event.isError, event.errorCode, event.error)
end)
odr.getPreservationPriority("level9")
