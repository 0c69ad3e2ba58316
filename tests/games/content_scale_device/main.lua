-- Content scale on the default device: per pixel of the screen, with what
-- follows from it (the image suffix and the file it picks, the default text
-- size, the safe area, capture sizes and touch positions).
local function f(x) return string.format("%.5f", x) end

print("scale", f(display.contentScaleX), f(display.contentScaleY))
print("suffix", tostring(display.imageSuffix))
print("pixels", display.pixelWidth, display.pixelHeight)
print("origin", string.format("%d %d", display.screenOriginX, display.screenOriginY))
print("actual", display.actualContentWidth, display.actualContentHeight)
print("viewable", display.viewableContentWidth, display.viewableContentHeight)

local pic = display.newImageRect("pic.png", 100, 100)
pic.x, pic.y = 160, 240
print("pic", pic.width, pic.height)

local text = display.newText({ text = "Hg" })
text.x, text.y = 160, 60
print("text size", string.format("%.2f", text.size))

local top, left, bottom, right = display.getSafeAreaInsets()
print("insets", string.format("%.2f %.2f %.2f %.2f", top, left, bottom, right))

-- A saved 100 x 100 content square is as many pixels as the screen gives it.
local square = display.newRect(60, 400, 100, 100)
square:setFillColor(1, 1, 0)
display.save(square, { filename = "square.png", baseDir = system.TemporaryDirectory })
local file = io.open(system.pathForFile("square.png", system.TemporaryDirectory), "rb")
local header = file and file:read(24)
if file then file:close() end
local function be32(s, i)
	local a, b, c, d = s:byte(i, i + 3)
	return ((a * 256 + b) * 256 + c) * 256 + d
end
print("saved", header and be32(header, 17), header and be32(header, 21))

Runtime:addEventListener("touch", function(e)
	print("touch", e.phase, string.format("%.1f %.1f", e.x, e.y))
end)

-- What the screen shows in the middle once drawn: the picture's "@2x" red.
local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 2 then
		display.colorSample(160, 240, function(e)
			print("middle", string.format("%.2f %.2f %.2f", e.r, e.g, e.b))
		end)
	end
end)
