-- Composite effects on a composite paint: paint1 is the colour (200, 100,
-- 50), paint2 (100, 200, 150) or a normal map facing +x. One rectangle a
-- blend, and three lights on the normal map.

local function composite(second, x, y, effect, params)
	local rect = display.newRect(x, y, 40, 40)
	rect.fill = {
		type = "composite",
		paint1 = { type = "image", filename = "swatch.png" },
		paint2 = { type = "image", filename = second },
	}
	rect.fill.effect = effect
	for key, value in pairs(params or {}) do
		rect.fill.effect[key] = value
	end
	return rect
end

print("composites listed: " .. #graphics.listEffects("composite"))

composite("other.png", 30, 40, "composite.add")
composite("other.png", 80, 40, "composite.multiply")
composite("other.png", 130, 40, "composite.screen")
local faded = composite("other.png", 180, 40, "composite.add", { alpha = 0 })
print("alpha: " .. faded.fill.effect.alpha)
faded.fill.effect.alpha = -2
print("alpha held: " .. faded.fill.effect.alpha)

-- Lit straight on, from the side with some ambient light, and by a red light.
composite("normal.png", 30, 100, "composite.normalMapWith1DirLight")
composite("normal.png", 80, 100, "composite.normalMapWith1DirLight",
	{ dirLightDirection = { 0, 0, 1 }, ambientLightIntensity = 0.25 })
local red = composite("normal.png", 130, 100, "composite.normalMapWith1DirLight",
	{ dirLightColor = { 1, 0, 0, 1 } })
print("light: " .. table.concat(red.fill.effect.dirLightColor, " "))
