-- Image files drawn through the real platform: a PNG, a JPEG, an image rect
-- whose "@2x" file is picked by the content scale, an image rect stretched
-- to a size, a frame of an image sheet, a sprite playing on the frame clock
-- and a rectangle masked by a mask file. Missing and broken files give nil
-- and a warning naming the file.

local function report(name, object)
	if object then
		print(name .. ": " .. object.width .. "x" .. object.height)
	else
		print(name .. ": nil")
	end
end

local png = display.newImage("red.png", 20, 20)
report("png", png)

local jpeg = display.newImage("blue.jpg", 60, 20)
report("jpeg", jpeg)

-- tile.png is green, tile@2x.png yellow: yellow shows when the suffix applies.
local tile = display.newImageRect("tile.png", 32, 32)
tile.x, tile.y = 100, 20
report("tile", tile)

local stretched = display.newImageRect("red.png", 40, 20)
stretched.x, stretched.y = 140, 20
report("rect", stretched)

local sheet = graphics.newImageSheet("sheet.png", { width = 8, height = 8, numFrames = 4 })
print("sheet: " .. tostring(sheet ~= nil))
local frame = display.newImage(sheet, 3, 20, 60)
report("frame", frame)

local sprite = display.newSprite(sheet, { name = "cycle", start = 1, count = 4, time = 400 })
sprite.x, sprite.y = 60, 60
sprite:scale(2, 2)
report("sprite", sprite)
sprite:play()

local masked = display.newRect(120, 60, 32, 32)
masked:setMask(graphics.newMask("mask.png"))
print("mask set")

print("missing: " .. tostring((display.newImage("missing.png"))))
print("broken: " .. tostring((display.newImage("broken.png"))))

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	print("frame " .. frames .. ": sprite " .. sprite.frame .. " playing " .. tostring(sprite.isPlaying))
end)
