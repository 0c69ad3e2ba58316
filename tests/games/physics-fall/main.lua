-- Boxes, a ball and a polygon dropped onto static ground settle where they
-- should; then moving an object moves its body, and a removed body stops
-- moving its object.
local physics = require("physics")
physics.start()

display.setDefault("background", 0, 0, 0)

local ground = display.newRect(160, 460, 320, 40)
ground:setFillColor(0, 1, 0)
print("ground added", physics.addBody(ground, "static"))

local function crate(x, y)
	local r = display.newRect(x, y, 40, 40)
	r:setFillColor(1, 0, 0)
	return r
end

-- The default box (bounce 0.5), a box table, a ball and a convex shape.
local a = crate(40, 300)
local b = crate(120, 300)
local c = display.newCircle(200, 300, 20)
c:setFillColor(0, 0, 1)
local d = crate(280, 300)
print("bodies", physics.addBody(a),
	physics.addBody(b, "dynamic", { density = 2, box = { halfWidth = 20, halfHeight = 20 } }),
	physics.addBody(c, { radius = 20, friction = 0.5 }),
	physics.addBody(d, { shape = { -20, -20, 20, -20, 20, 20, -20, 20 } }))
print("second body refused", physics.addBody(a))
print("types", ground.bodyType, a.bodyType)

local function near(value, target, tolerance)
	if math.abs(value - target) <= tolerance then
		return tostring(target)
	end
	return string.format("%.3f", value)
end

local function report(name, object)
	print(string.format("%s x=%s y=%s rotation=%s awake=%s", name, near(object.x, object.x >= 0 and math.floor(object.x + 0.5) or 0, 0.01),
		near(object.y, 420, 1), near(object.rotation, 0, 0.5), tostring(object.isAwake)))
end

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if frame == 240 then
		report("a", a)
		report("b", b)
		report("c", c)
		report("d", d)
		print("mass ratio", string.format("%.1f", b.mass / a.mass))
		-- A ray along the resting row meets the objects nearest first.
		local names = { [a] = "a", [b] = "b", [c] = "c", [d] = "d" }
		local hits = physics.rayCast(0, 420, 320, 420, "sorted")
		local met = {}
		for i, hit in ipairs(hits) do met[i] = names[hit.object] end
		print("ray", table.concat(met, " "), math.floor(hits[1].position.x + 0.5))
		print("nearest", names[physics.rayCast(320, 420, 0, 420)[1].object])
		-- Moving the object moves its body: it stays where it was put.
		b.x = 150
		-- A removed body leaves its object where the world put it.
		print("removed", physics.removeBody(d), tostring(d.isAwake))
		d.y = 200
	elseif frame == 250 then
		print(string.format("moved b x=%d y=%s", math.floor(b.x + 0.5), near(b.y, 420, 1)))
		print(string.format("removed d y=%d", math.floor(d.y + 0.5)))
	end
end)
