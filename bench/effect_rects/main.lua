-- N image rectangles (16 x 16 pixels of tile.png, drawn 12 x 12) spread over
-- the screen, all with one effect on their fill, or none. N and the effect
-- come from the launch arguments ("kestro run bench/effect_rects --headless
-- --frames 300 -- 1000 filter.grayscale") or from the globals benchCount and
-- benchEffect that the benchmark sets.

local launchArgs = ...
local args = type(launchArgs) == "table" and type(launchArgs.args) == "table" and launchArgs.args or {}
local count = tonumber(rawget(_G, "benchCount")) or tonumber(args[1]) or 1000
local effect = rawget(_G, "benchEffect") or args[2]
if effect == "" or effect == "none" then
	effect = nil
end

local W, H = display.contentWidth, display.contentHeight
local seed = 12345
local function random()
	-- A small generator of its own: the same scene on every run.
	seed = (seed * 1103515245 + 12345) % 2147483648
	return seed / 2147483648
end

for i = 1, count do
	local image = display.newImageRect("tile.png", 12, 12)
	image.x, image.y = random() * W, random() * H
	if effect then
		image.fill.effect = effect
	end
end

print(string.format("%d image rectangles, effect %s", count, effect or "none"))
