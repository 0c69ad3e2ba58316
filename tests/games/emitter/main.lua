-- A particle emitter whose texture the game writes itself: a white square
-- saved as a PNG, then used by the emitter. Particles start red at the
-- emitter and move straight down without spreading.
display.setDefault("background", 0, 0, 0)

local square = display.newRect(60, 60, 16, 16)
display.save(square, { filename = "particle.png", baseDir = system.DocumentsDirectory })
square:removeSelf()

local emitter = display.newEmitter({
    textureFileName = "particle.png",
    maxParticles = 50,
    particleLifespan = 1,
    startParticleSize = 8, finishParticleSize = 8,
    startColorRed = 1, startColorAlpha = 1,
    finishColorRed = 1, finishColorAlpha = 1,
    speed = 60, angle = 90,
    emitterType = 0,
    blendFuncSource = 770, blendFuncDestination = 771,
    duration = -1,
}, system.DocumentsDirectory)
emitter.x, emitter.y = 60, 20
print("emitter", emitter.state, emitter.maxParticles)

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 10 then
        emitter:pause()
        print("paused", emitter.state)
    end
end)
