-- A web view follows the link its page's script clicks, goes back and
-- forward, keeps a cookie until deleteCookies, refuses a folder and sends a
-- form typed into; a page in the popup starts a navigation that the
-- popup's listener refuses. What the page's process sends of itself (the
-- form, the popup's link) comes when that process gets to it: the steps
-- after it wait for it, and the game ends once all is done.
local server = os.getenv("KESTRO_TEST_SERVER") or "http://server.invalid"

local function shorten(url)
	url = tostring(url)
	if url:sub(1, #server) == server then
		return "SERVER" .. url:sub(#server + 1)
	end
	if url:sub(-1) == "/" then
		return "(folder)"
	end
	return url:match("[^/]*$")
end

local function show(label, event)
	if event.errorCode then
		print(string.format("%s: error %d %s", label, event.errorCode, shorten(event.url)))
	else
		print(string.format("%s: %s %s", label, tostring(event.type), shorten(event.url)))
	end
end

local formSent, popupAsked = false, false

local web = native.newWebView(160, 240, 300, 400)
web:addEventListener("urlRequest", function(event)
	show("web", event)
	if event.type == "form" then
		formSent = true
	end
end)

local steps = {
	[1] = function() web:request(server .. "/start.html") end,
	[4] = function() print("history: " .. tostring(web.canGoBack) .. " " .. tostring(web.canGoForward)) end,
	[5] = function() print("back: " .. tostring(web:back())) end,
	[7] = function()
		print("history: " .. tostring(web.canGoBack) .. " " .. tostring(web.canGoForward))
		print("forward: " .. tostring(web:forward()))
	end,
	[9] = function() web:request(server .. "/cookie.html") end,
	[12] = function() web:request(server .. "/cookie.html") end,
	[15] = function()
		web:deleteCookies()
		web:request(server .. "/cookie.html")
	end,
	[18] = function() web:request("", system.ResourceDirectory) end,
	[19] = function() web:request(server .. "/form.html") end,
	[30] = function()
		web:removeSelf()
		native.showWebPopup(server .. "/start.html", {
			urlRequest = function(event)
				show("popup", event)
				popupAsked = true
				return false
			end,
		})
	end,
	[33] = function()
		print("cancel popup: " .. tostring(native.cancelWebPopup()))
		os.exit(0)
	end,
}
-- Steps that wait for what the page's process sends of itself.
local waits = {
	[30] = function() return formSent end,
	[33] = function() return popupAsked end,
}

local frame = 0
Runtime:addEventListener("enterFrame", function()
	if waits[frame + 1] and not waits[frame + 1]() then
		return
	end
	frame = frame + 1
	if steps[frame] then
		steps[frame]()
	end
end)
