-- A game asks, at every frame, for new pages that never settle: one whose
-- script never ends and one whose answer never ends. The frames wait for
-- such pages for a while in all, then go on at their rate.
local server = os.getenv("KESTRO_TEST_SERVER") or "http://server.invalid"

local endless = native.newWebView(80, 240, 150, 200)
local never = native.newWebView(240, 240, 150, 200)

Runtime:addEventListener("enterFrame", function(event)
	print("frame " .. event.frame)
	endless:request(server .. "/endless.html?" .. event.frame)
	never:request(server .. "/never?" .. event.frame)
end)
