-- Filter effects on a one-colour image (200, 100, 50): each swatch shows one
-- filter with parameters written from Lua, and what the script reads back
-- (held to the parameter's range) is printed.

local function swatch(file, x, y, effect, params)
	local image = display.newImageRect(file, 40, 40)
	image.x, image.y = x, y
	if effect then
		image.fill.effect = effect
		for key, value in pairs(params or {}) do
			image.fill.effect[key] = value
		end
	end
	return image
end

print("filters listed: " .. #graphics.listEffects("filter"))

swatch("swatch.png", 30, 40)
swatch("swatch.png", 80, 40, "filter.invert")
swatch("swatch.png", 130, 40, "filter.grayscale")
local bright = swatch("swatch.png", 180, 40, "filter.brightness", { intensity = 0.2 })
swatch("swatch.png", 230, 40, "filter.contrast", { contrast = 2 })
swatch("swatch.png", 280, 40, "filter.desaturate", { intensity = 0.5 })

swatch("swatch.png", 30, 100, "filter.sepia")
swatch("swatch.png", 80, 100, "filter.posterize", { colorsPerChannel = 2 })
-- The step filter as a threshold on red: above both thresholds the higher
-- colour, below the lower one nothing.
swatch("swatch.png", 130, 100, "filter.step", { lowerThreshold = 0.25, higherThreshold = 0.5 })
swatch("dark.png", 180, 100, "filter.step", { lowerThreshold = 0.25, higherThreshold = 0.5 })
-- Red and blue exchanged: output red reads input blue and the other way.
swatch("swatch.png", 230, 100, "filter.colorMatrix", {
	coefficients = { 0, 0, 1, 0,  0, 1, 0, 0,  1, 0, 0, 0,  0, 0, 0, 1 },
})

print("brightness: " .. bright.fill.effect.intensity)
bright.fill.effect.intensity = 5
print("brightness held: " .. bright.fill.effect.intensity)
bright.fill.effect.intensity = 0 / 0
print("brightness from NaN: " .. bright.fill.effect.intensity)
bright.fill.effect.intensity = 0.2

local removed = swatch("swatch.png", 280, 100, "filter.invert")
removed.fill.effect = nil
print("removed: " .. tostring(removed.fill.effect))
local unknown = swatch("swatch.png", 30, 160, "filter.nothingLikeThis")
print("unknown: " .. tostring(unknown.fill.effect))
