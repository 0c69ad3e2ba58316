-- 1,000 rectangles moving every frame, with a web view over them showing an
-- animated page of the game when the first launch argument is 1
-- ("kestro run bench/webview --headless --frames 300 -- 1").
local launchArgs = ...
local withWebView = type(launchArgs) == "table" and type(launchArgs.args) == "table" and launchArgs.args[1] == "1"

local rects = {}
for i = 1, 1000 do
	local rect = display.newRect((i * 37) % 320, (i * 53) % 480, 8, 8)
	rect:setFillColor(0.2, 0.6, 0.3)
	rects[i] = rect
end

Runtime:addEventListener("enterFrame", function()
	for i = 1, #rects do
		local rect = rects[i]
		rect.x = (rect.x + 1) % 320
	end
end)

if withWebView then
	local web = native.newWebView(160, 240, 280, 300)
	web:request("page.html", system.ResourceDirectory)
end
