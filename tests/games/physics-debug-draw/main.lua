-- The physics debug view: a static box and a dynamic ball, both in their
-- debug colours, drawn in place of the objects themselves.
local physics = require("physics")
physics.start(true) -- no sleeping: the ball stays awake
physics.setGravity(0, 0)

display.setDefault("background", 0, 0, 0)

local box = display.newRect(160, 400, 200, 40)
box:setFillColor(1, 0, 0)
local ball = display.newCircle(160, 200, 30)
ball:setFillColor(0, 0, 1)
print("bodies", physics.addBody(box, "static"), physics.addBody(ball, { radius = 30 }))

physics.setDrawMode("debug")
print("mode", "debug")
