-- Water in five static tanks, one for each kind of fixture shape: a ring of
-- circles, polygon walls, single edges, an open chain and a chain loop. Each
-- tank gets a block of water dropped into it from above; after the water
-- has landed and settled, every tank still holds all of it.
display.setDefault("background", 0, 0, 0)
local physics = require("physics")
physics.start()

local floorY, wallTop, half = 250, 110, 40
local centres = { 50, 150, 250, 350, 450 }

local function static(object, options)
	object:setFillColor(0.5, 0.5, 0.5)
	physics.addBody(object, "static", options)
	return object
end

-- The corners of a tank's U around centre x, left top to right top.
local function outline(x)
	return { x - half, wallTop, x - half, floorY, x + half, floorY, x + half, wallTop }
end

-- A static chain through the points, in content coordinates (its object
-- stands at the origin), drawn as a line; closed into a loop when the last
-- point is the first.
local function body(...)
	local points = { ... }
	local line = display.newLine(...)
	line.strokeWidth = 2
	local anchor = display.newRect(0, 0, 1, 1)
	anchor.isVisible = false
	local loop = points[1] == points[#points - 1] and points[2] == points[#points]
	if loop then
		points[#points], points[#points - 1] = nil, nil
	end
	physics.addBody(anchor, "static", { chain = points, connectFirstAndLastChainVertex = loop })
end

local builders = {
	circles = function(x)
		local points = outline(x)
		for i = 1, #points - 2, 2 do
			local ax, ay, bx, by = points[i], points[i + 1], points[i + 2], points[i + 3]
			local steps = math.floor(math.max(math.abs(bx - ax), math.abs(by - ay)) / 6)
			for s = 0, steps do
				local c = display.newCircle(ax + (bx - ax) * s / steps, ay + (by - ay) * s / steps, 5)
				static(c, { radius = 5 })
			end
		end
	end,
	polygons = function(x)
		static(display.newRect(x, floorY + 5, 2 * half + 10, 10))
		static(display.newRect(x - half - 5, (wallTop + floorY) / 2, 10, floorY - wallTop))
		static(display.newRect(x + half + 5, (wallTop + floorY) / 2, 10, floorY - wallTop))
	end,
	edges = function(x)
		local points = outline(x)
		for i = 1, #points - 2, 2 do
			body(points[i], points[i + 1], points[i + 2], points[i + 3])
		end
	end,
	chain = function(x)
		body(unpack(outline(x)))
	end,
	loop = function(x)
		body(x - half, 10, x - half, floorY, x + half, floorY, x + half, 10, x - half, 10)
	end,
}
local kinds = { "circles", "polygons", "edges", "chain", "loop" }

local dot = display.newCircle(20, 20, 4)
display.save(dot, { filename = "drop.png", baseDir = system.DocumentsDirectory })
dot:removeSelf()
local water = physics.newParticleSystem({ filename = "drop.png", baseDir = system.DocumentsDirectory, radius = 3,
	imageRadius = 4 })
local dropped = {}
for i, kind in ipairs(kinds) do
	builders[kind](centres[i])
	local before = water.particleCount
	water:createGroup({ flags = "water", x = centres[i], y = 60, halfWidth = 25, halfHeight = 25,
		color = { 0, 0.4, 1 } })
	dropped[kind] = water.particleCount - before
end

-- A ball rests on the loop's floor beside the water.
local ball = display.newCircle(centres[5] + 30, wallTop, 6)
physics.addBody(ball, "dynamic", { radius = 6, density = 8 })

local frames = 0
Runtime:addEventListener("enterFrame", function()
	frames = frames + 1
	if frames == 110 then
		for i, kind in ipairs(kinds) do
			local inside = water:queryRegion(centres[i] - half, 0, centres[i] + half, floorY) or {}
			print("tank " .. kind .. " " .. tostring(dropped[kind] > 50) .. " " .. tostring(#inside == dropped[kind]))
		end
		print("ball rests " .. tostring(ball.y > floorY - 12 and ball.y < floorY))
	end
end)
