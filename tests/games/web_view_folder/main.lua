-- A web view and the web popup asked for one of the game's folders report a
-- failed load and the game runs on; a page in that folder still loads.
local function show(label, event)
	local url = tostring(event.url):match("[^/]*/?$")
	if event.errorCode then
		print(string.format("%s: error %d '%s' %s", label, event.errorCode, event.errorMessage, url))
	else
		print(string.format("%s: %s %s", label, tostring(event.type), url))
	end
end

local web = native.newWebView(160, 240, 300, 400)
web:addEventListener("urlRequest", function(event) show("web", event) end)

local steps = {
	[1] = function() web:request("www", system.ResourceDirectory) end,
	[3] = function() web:request("www/", system.ResourceDirectory) end,
	[5] = function() web:request("www/page.html", system.ResourceDirectory) end,
	[7] = function()
		web:removeSelf()
		native.showWebPopup("www", {
			baseUrl = system.ResourceDirectory,
			urlRequest = function(event)
				show("popup", event)
				return true
			end,
		})
	end,
	[10] = function() print("still running") end,
}

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if steps[frame] then
		steps[frame]()
	end
end)
