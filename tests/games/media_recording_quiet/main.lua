-- A recording on a machine without a microphone, through the sound
-- system's own driver: the engine says once that there is no input device,
-- and the sound libraries say nothing.
local path = system.pathForFile("quiet.wav", system.DocumentsDirectory)
local first = media.newRecording(path)
first:startRecording()
local second = media.newRecording(system.pathForFile("again.wav", system.DocumentsDirectory))
second:startRecording()
print("recording", first:isRecording(), second:isRecording())
timer.performWithDelay(200, function()
    first:stopRecording()
    second:stopRecording()
    local file = io.open(path, "rb")
    print("stopped", first:isRecording(), file and file:read(4))
    if file then
        file:close()
    end
end)
