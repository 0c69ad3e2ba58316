-- Generator effects on white rectangles: gradients, a checkerboard and
-- stripes at known pixels, and two time-driven generators (random and
-- marching ants) that the virtual clock makes the same on every run.

local function generator(x, y, effect, params)
	local rect = display.newRect(x, y, 60, 60)
	rect.fill.effect = effect
	for key, value in pairs(params or {}) do
		rect.fill.effect[key] = value
	end
	return rect
end

print("generators listed: " .. #graphics.listEffects("generator"))

generator(40, 40, "generator.linearGradient")
generator(110, 40, "generator.radialGradient")
local checker = generator(180, 40, "generator.checkerboard")
print("checkerboard: " .. checker.fill.effect.xStep .. " x " .. checker.fill.effect.yStep)
generator(250, 40, "generator.stripes", { periods = { 4, 4, 4, 4 } })
generator(40, 120, "generator.random")
generator(110, 120, "generator.marchingAnts")

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 6 then
		print("frame 6 at " .. system.getTimer() .. " ms")
	end
end)
