-- Image files of every kind the platform decodes, told apart by their
-- content: GIF, BMP, TIFF, WebP and HEIC sprites, the first frame of an
-- animated GIF and WebP, a GIF under a PNG's name, a GIF image sheet, a WebP
-- fill, a BMP mask, a TIFF texture and a GIF loaded from a server. Broken
-- files of each kind give nil and a warning naming the file.

local function report(name, object)
	if object then
		print(name .. ": " .. object.width .. "x" .. object.height)
	else
		print(name .. ": nil")
	end
end

local sprites = {
	{ "gif", "red.gif" },
	{ "bmp", "green.bmp" },
	{ "tiff", "blue.tiff" },
	{ "webp", "yellow.webp" },
	{ "heic", "magenta.heic" },
	{ "animated gif", "anim.gif" },
	{ "animated webp", "anim.webp" },
	{ "gif named png", "named.png" },
}
for i, sprite in ipairs(sprites) do
	local image = display.newImage(sprite[2], 40 * i - 20, 20)
	report(sprite[1], image)
	-- The HEIC file is 64 x 64: brought to the others' size.
	if image and image.width > 16 then
		image.xScale, image.yScale = 16 / image.width, 16 / image.height
	end
end

local sheet = graphics.newImageSheet("sheet.gif", { width = 8, height = 8, numFrames = 4 })
print("sheet: " .. tostring(sheet ~= nil))
local frame = display.newImage(sheet, 3, 20, 80)
frame:scale(2, 2)
report("frame", frame)

local filled = display.newRect(80, 80, 32, 32)
filled.fill = { type = "image", filename = "fill.webp" }

local masked = display.newRect(140, 80, 32, 32)
masked:setMask(graphics.newMask("mask.bmp"))
print("mask set")

local texture = graphics.newTexture({ type = "image", filename = "texture.tiff" })
print("texture: " .. texture.type)
local textured = display.newImageRect(texture.filename, texture.baseDir, 32, 32)
textured.x, textured.y = 200, 80
texture:releaseSelf()

for _, name in ipairs({ "cut.gif", "huge.bmp", "cut.tiff", "cut.webp", "cut.heic" }) do
	print(name .. ": " .. tostring((display.newImage(name))))
end
