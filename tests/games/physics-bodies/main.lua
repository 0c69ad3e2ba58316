-- Bodies of several kinds and shapes in one world: a line as ground, a ball
-- falling through a sensor onto it, a kinematic box moving at its set speed,
-- a body without gravity pushed by an impulse, a static box made dynamic,
-- and a pause that holds everything still.
local physics = require("physics")
physics.start()
display.setDefault("background", 0, 0, 0)

local line = display.newLine(0, 400, 320, 400)
line:setStrokeColor(1, 1, 1)
line.strokeWidth = 2
print("line", physics.addBody(line, {}), line.bodyType)

local sensor = display.newRect(60, 300, 80, 20)
sensor:setFillColor(0.2, 0.2, 0.2)
physics.addBody(sensor, "static", { isSensor = true })

local ball = display.newCircle(60, 200, 15)
ball:setFillColor(0, 0, 1)
physics.addBody(ball, { radius = 15, density = 1 })

local slider = display.newRect(20, 40, 20, 20)
slider:setFillColor(1, 1, 0)
physics.addBody(slider, "kinematic")
slider:setLinearVelocity(60, 0)

local puck = display.newRect(160, 100, 20, 20)
puck:setFillColor(1, 0, 1)
physics.addBody(puck, { density = 1 })
puck.gravityScale = 0
puck:applyLinearImpulse(puck.mass * 1, 0, puck.x, puck.y) -- 1 m/s
local vx, vy = puck:getLinearVelocity()
print(string.format("puck velocity %.2f %.2f", vx, vy))

local block = display.newRect(260, 200, 30, 30)
block:setFillColor(1, 0, 0)
physics.addBody(block, "static")

-- An L-shaped outline (image pixels of the 40 x 40 picture) stands on its
-- leg, which ends 10 pixels above the picture's bottom edge.
local ell = display.newRect(120, 200, 40, 40)
ell:setFillColor(0, 1, 1)
print("ell", physics.addBody(ell, { outline = { 0,0, 40,0, 40,10, 20,10, 20,30, 0,30 }, density = 1 }))

local label = display.newText("Kestro", 200, 300, native.systemFont, 20)
print("label", physics.addBody(label))

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if frame == 60 then
		print(string.format("slider x=%d y=%d", math.floor(slider.x + 0.5), math.floor(slider.y + 0.5)))
		print(string.format("puck x=%d y=%d", math.floor(puck.x + 0.5), math.floor(puck.y + 0.5)))
		print("block", block.bodyType, block.y)
		block.bodyType = "dynamic"
	elseif frame == 180 then
		print(string.format("ball x=%d rests=%s", math.floor(ball.x + 0.5), tostring(math.abs(ball.y - 385) < 1.5)))
		print(string.format("block falls=%s", tostring(block.y > 300)))
		print(string.format("ell rests=%s upright=%s", tostring(math.abs(ell.y - 390) < 1.5),
			tostring(math.abs(ell.rotation) < 1)))
		print(string.format("label on the line=%s", tostring(math.abs(label.y + label.height / 2 - 400) < 2)))
		physics.pause()
		pausedAt = slider.x
	elseif frame == 200 then
		print("paused still", slider.x == pausedAt)
		physics.start()
	elseif frame == 210 then
		print("running again", slider.x > pausedAt)
	end
end)
