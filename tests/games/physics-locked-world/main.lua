-- A crate lands on the floor. Inside the collision the world is locked:
-- removing the crate's body is refused like adding one, and the crate keeps
-- its body; removed after the step, the crate lets go of it and stops where
-- it lies.
local physics = require("physics")
physics.start()

local floor = display.newRect(160, 460, 320, 40)
floor:setFillColor(0, 1, 0)
physics.addBody(floor, "static")

local crate = display.newRect(160, 380, 40, 40)
crate:setFillColor(1, 0, 0)
physics.addBody(crate)

local spare = display.newRect(40, 40, 20, 20)

local landed = false
function crate:collision(event)
	if event.phase ~= "began" or landed then
		return
	end
	landed = true
	print("inside removeBody", physics.removeBody(self), "addBody", physics.addBody(spare))
	print("inside still a body", self.bodyType)
	timer.performWithDelay(1, function()
		print("after removeBody", physics.removeBody(crate), "body", tostring(crate.bodyType))
		local y = crate.y
		timer.performWithDelay(100, function()
			print("resting", crate.y == y, "spare", tostring(spare.bodyType))
		end)
	end)
end
crate:addEventListener("collision")
