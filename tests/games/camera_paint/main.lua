-- A rectangle filled with the camera: headless runs show the test pattern,
-- eight vertical colour bars across the texture.
display.setDefault("background", 0, 0, 0)

local rect = display.newRect(160, 240, 320, 480)
rect.fill = { type = "camera" }
print("camera fill", rect.fill ~= nil)

-- Choosing the front camera keeps the pattern.
display.setDefault("cameraSource", "front")
