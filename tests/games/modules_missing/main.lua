-- Run where the engine's modules cannot be found (an install that left them
-- out): what needs them fails as a game can see and handle, and the rest of
-- the game runs on.
local web = native.newWebView(display.contentCenterX, display.contentCenterY, 200, 200)
print("web view", tostring(web))
native.showWebPopup("https://example.invalid/")
print("popup cancelled", native.cancelWebPopup())

local video = native.newVideo(display.contentCenterX, 100, 160, 120)
video:addEventListener("video", function(event)
    print("video", event.phase)
end)
video:load("clip.mkv", system.DocumentsDirectory)

-- An AAC sound is read by the media module; a WAV file is not.
print("aac sound", tostring(audio.loadSound("tone.m4a")))
print("wav sound", audio.loadSound("beep.wav") ~= nil)

local rect = display.newRect(display.contentCenterX, 400, 100, 100)
rect:setFillColor(1, 0, 0)
