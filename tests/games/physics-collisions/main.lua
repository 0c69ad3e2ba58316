-- Collision events: a bouncing ball hears "began" and "ended" with the
-- ground as the other object; Runtime hears what no object took; a ghost
-- box disables its contacts in "preCollision" and falls through the ground;
-- "postCollision" carries the impact's force; a kept contact goes inert.
local physics = require("physics")
physics.start()

local ground = display.newRect(160, 460, 320, 40)
ground:setFillColor(0, 1, 0)
physics.addBody(ground, "static")

local ball = display.newCircle(80, 360, 15)
physics.addBody(ball, { radius = 15, bounce = 0.6 })
local ghost = display.newRect(240, 380, 30, 30)
ghost:setFillColor(1, 0, 0)
physics.addBody(ghost)

local phases = {}
function ball:collision(event)
	if #phases < 3 then
		phases[#phases + 1] = event.phase
		print("ball", event.phase, event.other == ground, event.selfElement, event.otherElement,
			event.contact ~= nil)
	end
	return true
end
ball:addEventListener("collision")

local runtimeEvents = 0
Runtime:addEventListener("collision", function(event)
	if runtimeEvents == 0 then
		print("runtime", event.object1 == ghost or event.object2 == ghost, event.element1, event.element2,
			event.other == nil)
	end
	runtimeEvents = runtimeEvents + 1
end)

local kept
ghost:addEventListener("preCollision", function(event)
	event.contact.isEnabled = false
	kept = event.contact
end)

local strongest = 0
ball:addEventListener("postCollision", function(event)
	strongest = math.max(strongest, event.force)
end)

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if frame == 90 then
		print("ghost fell through", ghost.y > 480)
		print("kept contact", tostring(kept.isEnabled), tostring(kept.friction))
		print("force", strongest > 0)
	end
end)
