-- A game asks for a page that never ends at every frame: the frames wait
-- for it once, for a while, then go on without it.
local server = os.getenv("KESTRO_TEST_SERVER") or "http://server.invalid"

local web = native.newWebView(160, 240, 300, 200)
local asked = 0
web:addEventListener("urlRequest", function(event)
	if event.type == "other" then
		asked = asked + 1
	elseif event.errorCode or event.type == "loaded" then
		print("web: " .. tostring(event.type or event.errorCode) .. " " .. tostring(event.url))
	end
end)

Runtime:addEventListener("enterFrame", function(event)
	print("frame " .. event.frame .. ", asked " .. asked)
	web:request(server .. "/never")
end)
