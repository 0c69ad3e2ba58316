-- A page that takes more memory than a page may have: its page process is
-- ended, the game hears of it as of any dead page process, and the view
-- shows pages again. The game ends once the next page has loaded: a busy
-- machine may take long to fill the memory.
local function show(event)
	local url = tostring(event.url):match("[^/]*$")
	if event.errorCode then
		print(string.format("web: error %d '%s' %s", event.errorCode, event.errorMessage, url))
	else
		print(string.format("web: %s %s", tostring(event.type), url))
	end
end

local web = native.newWebView(160, 240, 300, 200)
local failed = false
web:addEventListener("urlRequest", function(event)
	show(event)
	if failed and event.type == "loaded" then
		os.exit(0)
	end
	if event.errorCode and not failed then
		failed = true
		timer.performWithDelay(1, function() web:load("<html><title>Small</title></html>") end)
	end
end)
web:request("hungry.html", system.ResourceDirectory)
