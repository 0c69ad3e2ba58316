-- The physics debug view: a static box, a dynamic ball and a particle, in
-- their debug colours, drawn in place of the objects themselves.
local physics = require("physics")
physics.start(true) -- no sleeping: the ball stays awake
physics.setGravity(0, 0)

display.setDefault("background", 0, 0, 0)

local box = display.newRect(160, 400, 200, 40)
box:setFillColor(1, 0, 0)
local ball = display.newCircle(160, 200, 30)
ball:setFillColor(0, 0, 1)
print("bodies", physics.addBody(box, "static"), physics.addBody(ball, { radius = 30 }))

-- One particle, drawn as a white circle where its system object shows it:
-- 40 pixels right of where it is simulated.
local dot = display.newRect(0, 0, 4, 4)
display.save(dot, { filename = "dot.png", baseDir = system.DocumentsDirectory })
dot:removeSelf()
local particles = physics.newParticleSystem({ filename = "dot.png", baseDir = system.DocumentsDirectory, radius = 20 })
particles:createParticle({ x = 60, y = 100 })
particles.x = 40
print("particles", particles.particleCount)

physics.setDrawMode("debug")
print("mode", "debug")
