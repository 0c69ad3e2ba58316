-- A web view loads a page of the game and pages of a loopback server (one
-- through a redirect), refuses other schemes and files outside the game,
-- goes back through its history; the web popup asks its listener.
local server = os.getenv("KESTRO_TEST_SERVER") or "http://server.invalid"

local function shorten(url)
	url = tostring(url)
	if url:sub(1, #server) == server then
		return "SERVER" .. url:sub(#server + 1)
	end
	if url:sub(1, 7) == "file://" then
		return "file:" .. url:match("[^/]*$")
	end
	return url
end

local function show(label, event)
	if event.errorCode then
		print(string.format("%s: error %d '%s' %s", label, event.errorCode, event.errorMessage, shorten(event.url)))
	else
		print(string.format("%s: %s %s", label, tostring(event.type), shorten(event.url)))
	end
end

web = native.newWebView(160, 240, 300, 400)
web:addEventListener("urlRequest", function(event) show("web", event) end)
print("fresh: " .. tostring(web.canGoBack) .. " " .. tostring(web:back()) .. " " .. tostring(web.hasBackground))

local steps = {
	[1] = function() web:request("local.html", system.ResourceDirectory) end,
	[3] = function() web:request(server .. "/page.html") end,
	[5] = function() web:request(server .. "/redirect") end,
	[7] = function() web:request("ftp://example.com/file.txt") end,
	[9] = function() web:request("file:///etc/hostname") end,
	[11] = function() web:request("missing.html", system.ResourceDirectory) end,
	[13] = function()
		print("history: " .. tostring(web.canGoBack) .. " " .. tostring(web.canGoForward))
		print("back: " .. tostring(web:back()))
	end,
	[15] = function()
		print("after back: " .. tostring(web.canGoBack) .. " " .. tostring(web.canGoForward))
		web:reload()
	end,
	[17] = function() web:load("<html><title>Inline</title></html>") end,
	[21] = function()
		web:removeSelf()
		web = nil
		native.showWebPopup(server .. "/redirect", {
			urlRequest = function(event)
				show("popup", event)
				return true
			end,
		})
	end,
	[23] = function()
		native.showWebPopup("gopher://example.com/", {
			urlRequest = function(event)
				show("popup", event)
				return false
			end,
		})
	end,
	[25] = function() print("cancel closed popup: " .. tostring(native.cancelWebPopup())) end,
	[26] = function()
		native.showWebPopup(server .. "/page.html")
		print("cancel open popup: " .. tostring(native.cancelWebPopup()))
	end,
}

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if steps[frame] then
		steps[frame]()
	end
end)
