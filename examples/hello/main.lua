-- The example game: a small scene (a framed panel with a title, a row of
-- circles, a star and a turning pinwheel) that says hello when the
-- application starts. Tapping a circle makes it grow or shrink back;
-- tapping the star turns it and the pinwheel changes direction.

local launchArgs = ...
local frames = 0
local turn = 3

local W, H = display.contentWidth, display.contentHeight
local cx, cy = display.contentCenterX, display.contentCenterY

display.setDefault("background", 0.07, 0.09, 0.16)

-- A framed panel behind everything.
local panel = display.newRoundedRect(cx, cy, W - 24, H - 24, 18)
panel:setFillColor(0.12, 0.16, 0.27)
panel.strokeWidth = 3
panel:setStrokeColor(0.35, 0.6, 0.95)

-- A title bar.
local bar = display.newRoundedRect(cx, 54, W - 64, 44, 12)
bar:setFillColor(0.95, 0.55, 0.2)
local title = display.newEmbossedText("Hello, Kestro", cx, 54, native.systemFontBold, 24)
title:setFillColor(1, 1, 1)

-- A row of circles in the colours of a rainbow.
local colors = {
	{ 0.93, 0.26, 0.27 }, { 0.98, 0.6, 0.2 }, { 0.99, 0.85, 0.25 },
	{ 0.36, 0.8, 0.4 }, { 0.25, 0.6, 0.95 }, { 0.6, 0.4, 0.9 },
}
local spacing = (W - 64) / (#colors - 1)
for i, c in ipairs(colors) do
	local dot = display.newCircle(32 + (i - 1) * spacing, 124, 16)
	dot:setFillColor(c[1], c[2], c[3])
	dot:addEventListener("tap", function(event)
		local grown = dot.xScale > 1
		dot.xScale, dot.yScale = grown and 1 or 1.5, grown and 1 or 1.5
		print(string.format("Circle %d %s", i, grown and "shrinks" or "grows"))
		return true
	end)
end

-- A five-pointed star.
local star = {}
for i = 0, 9 do
	local angle = math.rad(-90 + i * 36)
	local r = (i % 2 == 0) and 56 or 24
	star[#star + 1] = r * math.cos(angle)
	star[#star + 1] = r * math.sin(angle)
end
local starShape = display.newPolygon(cx, 236, star)
starShape:setFillColor(0.99, 0.85, 0.25)
starShape.strokeWidth = 2
starShape:setStrokeColor(1, 1, 1)
starShape:addEventListener("tap", function(event)
	starShape.rotation = starShape.rotation + 36
	turn = -turn
	print("Star tapped " .. event.numTaps .. " time(s)")
	return true
end)

-- A pinwheel of four blades that turns a little every frame.
local pinwheel = display.newGroup()
pinwheel.x, pinwheel.y = cx, 370
for i = 0, 3 do
	local blade = display.newRect(pinwheel, 0, -28, 22, 56)
	blade.anchorY = 1
	blade.y = 0
	blade.rotation = i * 90
	local c = colors[i + 1]
	blade:setFillColor(c[1], c[2], c[3])
end
local hub = display.newCircle(pinwheel, 0, 0, 8)
hub:setFillColor(1, 1, 1)

local function onSystem(event)
	if event.type == "applicationStart" then
		local args = type(launchArgs) == "table" and launchArgs.args or {}
		print("Hello from the example game (" .. #args .. " launch arguments)")
	end
end

local function onEnterFrame(event)
	frames = frames + 1
	pinwheel.rotation = pinwheel.rotation + turn
end

Runtime:addEventListener("system", onSystem)
Runtime:addEventListener("enterFrame", onEnterFrame)
