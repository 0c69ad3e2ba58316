-- The example game: says hello when the application starts, counts frames and
-- quits after a second's worth of them.

local launchArgs = ...
local frameLimit = 60
local frames = 0

local function onSystem(event)
	if event.type == "applicationStart" then
		local args = type(launchArgs) == "table" and launchArgs.args or {}
		print("Hello from the example game (" .. #args .. " launch arguments)")
	end
end

local function onEnterFrame(event)
	frames = frames + 1
	if frames == frameLimit then
		print(string.format("Counted %d frames in %d ms; quitting", frames, event.time))
		os.exit(0)
	end
end

Runtime:addEventListener("system", onSystem)
Runtime:addEventListener("enterFrame", onEnterFrame)
