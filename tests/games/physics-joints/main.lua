-- A pendulum on a pivot joint swings with the period its length gives; a
-- box on a distance joint swings at its length below its anchor; a box on a
-- touch joint follows the target; a removed joint lets its box fall.
local physics = require("physics")
physics.start()

display.setDefault("background", 0, 0, 0)

local ceiling = display.newRect(160, 20, 320, 20)
ceiling:setFillColor(0, 1, 0)
physics.addBody(ceiling, "static")

-- 90 pixels at 30 pixels per metre: 3 m, a period of 2 pi sqrt(3 / 9.8).
local length = 90
local bob = display.newCircle(80 + length * math.sin(math.rad(10)), 20 + length * math.cos(math.rad(10)), 3)
bob:setFillColor(1, 0, 0)
physics.addBody(bob, { radius = 3, density = 5 })
local pivot = physics.newJoint("pivot", ceiling, bob, 80, 20)
print("pivot", pivot.jointAngle ~= nil, pivot.isActive)

-- Released level with its anchor, 100 pixels to the side.
local box = display.newRect(300, 60, 20, 20)
box:setFillColor(0, 0, 1)
physics.addBody(box)
local distance = physics.newJoint("distance", ceiling, box, 200, 60, 300, 60)
print("distance length", math.floor(distance.length + 0.5))

local dragged = display.newRect(160, 300, 20, 20)
dragged:setFillColor(1, 1, 0)
physics.addBody(dragged)
local touch = physics.newJoint("touch", dragged, 160, 300)
touch:setTarget(240, 300)

local hanging = display.newRect(40, 200, 20, 20)
hanging:setFillColor(1, 0, 1)
physics.addBody(hanging)
local weld = physics.newJoint("weld", ceiling, hanging, 40, 200)

local frame = 0
local lastX = bob.x
local crossings = {}
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	-- Each crossing of the vertical from left to right, interpolated
	-- between frames on the 60 Hz clock.
	local x = bob.x - 80
	if lastX < 0 and x >= 0 then
		crossings[#crossings + 1] = (frame - 1 + (-lastX) / (x - lastX)) / 60
	end
	lastX = x
	if frame == 60 then
		local dx, dy = box.x - 200, box.y - 60
		print("box on its joint", math.floor(math.sqrt(dx * dx + dy * dy) + 0.5))
		print("dragged", math.floor(dragged.x + 0.5), math.floor(dragged.y + 0.5))
		print("welded", math.floor(hanging.x + 0.5), math.floor(hanging.y + 0.5))
		weld:removeSelf()
		print("removed weld", weld.isActive)
	elseif frame == 90 then
		print("fell after removal", hanging.y > 220)
	elseif frame == 600 then
		local expected = 2 * math.pi * math.sqrt(3 / 9.8)
		local period = (crossings[#crossings] - crossings[1]) / (#crossings - 1)
		print("periods", #crossings - 1)
		print("period", string.format("%.1f", period), math.abs(period - expected) / expected < 0.02)
		local dx, dy = bob.x - 80, bob.y - 20
		print("pendulum length", math.floor(math.sqrt(dx * dx + dy * dy) + 0.5))
	end
end)
