-- Moves N rectangles every frame from an "enterFrame" listener. N comes from
-- the first launch argument ("kestro run bench/rects --headless --frames 300
-- -- 10000"), or from the global benchCount that the benchmark sets; 1000 by
-- default. Every rectangle has the same fill, so the renderer can batch
-- them all.

local launchArgs = ...
local count = tonumber(rawget(_G, "benchCount"))
	or (type(launchArgs) == "table" and type(launchArgs.args) == "table" and tonumber(launchArgs.args[1]))
	or 1000

local W, H = display.contentWidth, display.contentHeight
local seed = 12345
local function random()
	-- A small generator of its own: the same scene on every run.
	seed = (seed * 1103515245 + 12345) % 2147483648
	return seed / 2147483648
end

local rects = {}
for i = 1, count do
	local r = display.newRect(random() * W, random() * H, 6, 6)
	r:setFillColor(0.3, 0.7, 1)
	rects[i] = { object = r, dx = random() * 4 - 2, dy = random() * 4 - 2 }
end

local function onEnterFrame()
	for i = 1, count do
		local item = rects[i]
		local r = item.object
		local x, y = r.x + item.dx, r.y + item.dy
		if x < 0 or x > W then item.dx = -item.dx end
		if y < 0 or y > H then item.dy = -item.dy end
		r.x, r.y = x, y
	end
end

Runtime:addEventListener("enterFrame", onEnterFrame)
print(string.format("Moving %d rectangles", count))
