-- Native objects removed by their own listener while the engine is still in
-- the call that dispatched the event (the listener then raises): the call
-- returns and the game runs on. (A video's failure comes later, on its own.)
Runtime:addEventListener("unhandledError", function(event)
	print("error: " .. tostring(event.errorMessage):match("[^:]*$"))
	return true
end)

local function removing(object, label, wanted)
	object:addEventListener(wanted.name, function(event)
		local kind = tostring(event.phase or event.type)
		print(label .. ": " .. kind)
		if kind == wanted.kind then
			object:removeSelf()
			error(label .. " removed itself")
		end
	end)
end

local reloaded
local steps = {
	[1] = function()
		local web = native.newWebView(160, 240, 300, 200)
		removing(web, "request", { name = "urlRequest", kind = "other" })
		web:request("page.html", system.ResourceDirectory)
		print("request returned")
	end,
	[2] = function()
		local web = native.newWebView(160, 240, 300, 200)
		removing(web, "load", { name = "urlRequest", kind = "other" })
		web:load("<html><title>Inline</title></html>", system.ResourceDirectory)
		print("load returned")
	end,
	[3] = function()
		reloaded = native.newWebView(160, 240, 300, 200)
		removing(reloaded, "reload", { name = "urlRequest", kind = "reload" })
		reloaded:request("page.html", system.ResourceDirectory)
	end,
	[6] = function()
		reloaded:reload()
		print("reload returned")
	end,
	[7] = function()
		-- A field focused by the game tells its listener it began, and goes.
		local field = native.newTextField(160, 100, 200, 30)
		removing(field, "began", { name = "userInput", kind = "began" })
		native.setKeyboardFocus(field)
		print("focus returned")
	end,
	[8] = function()
		-- Moving the focus ends the first field's editing; its listener
		-- removes the field about to be focused.
		local first = native.newTextField(160, 100, 200, 30)
		local second = native.newTextField(160, 150, 200, 30)
		native.setKeyboardFocus(first)
		first:addEventListener("userInput", function(event)
			print("first: " .. event.phase)
			if event.phase == "ended" then
				second:removeSelf()
				first:removeSelf()
				error("first removed both")
			end
		end)
		native.setKeyboardFocus(second)
		print("second focus returned")
	end,
	[9] = function()
		-- A file that is no video fails as it loads.
		local garbage = assert(io.open(system.pathForFile("garbage.mkv", system.DocumentsDirectory), "wb"))
		garbage:write(string.rep("not a video ", 200))
		garbage:close()
		local video = native.newVideo(160, 300, 160, 120)
		removing(video, "video", { name = "video", kind = "failed" })
		video:load("garbage.mkv", system.DocumentsDirectory)
		print("video load returned")
	end,
	[12] = function() print("still running") end,
}

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if steps[frame] then
		steps[frame]()
	end
end)
