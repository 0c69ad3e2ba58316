-- Outlines traced from images and font metrics: the outline of a disc
-- drawn as a polygon over the image, a sheet frame's outline, a clear
-- image's (none), and the metrics of the system font and of a font file
-- beside the game.

local outline = graphics.newOutline(2, "circle.png")
local xMin, yMin, xMax, yMax = math.huge, math.huge, -math.huge, -math.huge
for i = 1, #outline, 2 do
	xMin, xMax = math.min(xMin, outline[i]), math.max(xMax, outline[i])
	yMin, yMax = math.min(yMin, outline[i + 1]), math.max(yMax, outline[i + 1])
end
print(string.format("disc outline: %d points, x %d..%d, y %d..%d", #outline / 2, xMin, xMax, yMin, yMax))

-- The outline drawn in green over the image's place, the image beside it.
local disc = display.newPolygon(80, 80, outline)
disc:setFillColor(0, 1, 0)
local image = display.newImageRect("circle.png", 64, 64)
image.x, image.y = 200, 80

local sheet = graphics.newImageSheet("sheet.png", { width = 16, height = 16, numFrames = 2 })
print("bar outline: " .. table.concat(graphics.newOutline(1, sheet, 1), " "))
print("empty frame: " .. select("#", graphics.newOutline(1, sheet, 2)))
print("clear image: " .. select("#", graphics.newOutline(1, "clear.png")))

local function describe(name, metrics)
	print(string.format("%s: ascent %s descent %s leading %s height %s", name,
		tostring(metrics.ascent > 0), tostring(metrics.descent < 0), tostring(metrics.leading >= 0),
		tostring(math.abs(metrics.height - (metrics.ascent - metrics.descent)) < 0.01)))
end
local system = graphics.getFontMetrics(native.systemFont, 20)
describe("system font", system)
local file = graphics.getFontMetrics("GameFont", 40)
describe("font file", file)
print("larger font, larger ascent: " .. tostring(file.ascent > system.ascent))
print(string.format("font file at 40: ascent %.0f, descent %.0f", file.ascent, file.descent))
print("no such font: " .. select("#", graphics.getFontMetrics("NoSuchFontAnywhere", 12)))
