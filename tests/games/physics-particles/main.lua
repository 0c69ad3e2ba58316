-- Water in a box: a block of blue water particles falls into an open box of
-- grey walls and settles on its floor. Red drops flagged to report their
-- contacts hear "particleCollision" as they land and, when lifted out, as
-- they leave. A second system removes itself from inside its own collision
-- listener and is gone after the step.
display.setDefault("background", 0, 0, 0)
local physics = require("physics")
physics.start()

local dot = display.newCircle(60, 60, 8)
display.save(dot, { filename = "drop.png", baseDir = system.DocumentsDirectory })
dot:removeSelf()

local function wall(name, x, y, w, h)
	local r = display.newRect(x, y, w, h)
	r:setFillColor(0.5, 0.5, 0.5)
	r.name = name
	physics.addBody(r, "static")
	return r
end
local floor = wall("floor", 160, 440, 320, 40)
wall("left", 20, 260, 40, 320)
wall("right", 300, 260, 40, 320)

local water = physics.newParticleSystem({
	filename = "drop.png",
	baseDir = system.DocumentsDirectory,
	radius = 5,
	imageRadius = 7,
})
print("water", water.particleRadius, water.imageRadius, water.particleCount, water.particlePaused)
water:createGroup({ flags = "water", x = 160, y = 150, halfWidth = 80, halfHeight = 60, color = { 0, 0, 1 } })
for i = 1, 3 do
	water:createParticle({ flags = { "water", "fixtureContactListener" }, x = 100 + 40 * i, y = 390,
		color = { 1, 0, 0, 1 } })
end
print("created", water.particleCount > 300)

local began, ended, shown = 0, 0, {}
Runtime:addEventListener("particleCollision", function(event)
	if event.particleSystem ~= water then
		return
	end
	if event.phase == "began" then
		began = began + 1
	else
		ended = ended + 1
	end
	if not shown[event.phase] then
		-- The first to land is a red drop on the floor; which wall the first
		-- one to leave touched depends on how the water splashed.
		shown[event.phase] = table.concat({ "particleCollision", event.phase,
			event.phase == "began" and event.object.name or "wall", event.element,
			tostring(event.particleSystem == water), tostring(event.normalY and math.floor(event.normalY + 0.5)),
			event.r, event.g, event.b, event.a, tostring(event.y > 100 and event.y < 420) }, "\t")
		if event.phase == "began" then
			print(shown.began)
		end
	end
end)

-- Removed while its own event is being dispatched: destroyed after the step.
local doomed = physics.newParticleSystem({ filename = "drop.png", baseDir = system.DocumentsDirectory, radius = 4 })
doomed:createParticle({ flags = "fixtureContactListener", x = 60 + 10, y = 300, color = { 0, 1, 0 } })
doomed:createParticle({ flags = "fixtureContactListener", x = 60 + 30, y = 300, color = { 0, 1, 0 } })
function doomed:particleCollision(event)
	print("doomed heard", event.phase, event.object.name)
	local ok, message = pcall(self.createParticle, self, { x = 100, y = 100 })
	self:removeSelf()
	doomed = nil
	return true
end
doomed:addEventListener("particleCollision")

Runtime:addEventListener("enterFrame", function(event)
	if event.frame == 150 then
		print("landed", began >= 3)
		-- Lift the water with the red drops in it out of the box's bottom.
		local moved = water:queryRegion(0, 0, 320, 480, { deltaY = -200, velocityY = 0 })
		print("lifted", moved ~= nil and #moved == water.particleCount)
	elseif event.frame == 152 then
		print(shown.ended)
		print("left", ended >= 3)
		local hits = water:rayCast(160, 0, 160, 480, "sorted")
		print("ray", hits ~= nil and #hits > 1, hits and hits[1].fraction <= hits[#hits].fraction)
		local before = water.particleCount
		local destroyed = water:destroyParticles({ x = 60, y = 200, radius = 30 })
		print("destroyed", destroyed > 0, water.particleCount == before - destroyed)
		print("doomed gone", doomed == nil)
	elseif event.frame == 390 then
		-- Back down: a layer about 45 pixels deep, a little higher at the walls.
		local top = 480
		for _, p in ipairs(water:queryRegion(0, 0, 320, 480) or {}) do
			top = math.min(top, p.y)
		end
		print("settled", top > 300 and top < 400)
	end
end)
