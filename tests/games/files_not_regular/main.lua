-- Images, JSON files, scene files and sounds named by a path that reaches a
-- device or a folder fail as files that cannot be read, at once.
local json = require("json")
local composer = require("composer")

local zero = ("../"):rep(12) .. "dev/zero"
local game = system.pathForFile("marker.txt", system.ResourceDirectory):gsub("/marker%.txt$", "")

local function shorten(text)
	text = tostring(text)
	local at = text:find(game, 1, true)
	while at do
		text = text:sub(1, at - 1) .. "GAME" .. text:sub(at + #game)
		at = text:find(game, 1, true)
	end
	return text
end

print("image device", display.newImage(zero))
print("image folder", display.newImage("sub"))
print("image rect device", display.newImageRect(zero, 10, 10))
print("json device", json.decodeFile("/dev/zero"))
print("json folder", shorten(select(3, json.decodeFile(game .. "/sub"))))
print("sound device", audio.loadSound(zero))
print("stream folder", audio.loadStream("sub"))
composer.gotoScene("folder")

Runtime:addEventListener("enterFrame", function(event)
	if event.frame == 3 then
		print("still running")
	end
end)
