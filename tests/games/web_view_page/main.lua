-- A web view shows a page of the game over a yellow stage: blocks drawn by
-- the page (the blue one by its script) and, the view having no
-- background, the stage beneath the rest of the page.
display.setDefault("background", 1, 1, 0)
local web = native.newWebView(160, 240, 300, 200)
web.hasBackground = false
web:addEventListener("urlRequest", function(event)
	print("web: " .. tostring(event.type) .. " " .. tostring(event.url):match("[^/]*$"))
end)
web:request("blocks.html", system.ResourceDirectory)
