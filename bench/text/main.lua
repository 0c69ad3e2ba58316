-- N text labels (200 by default) whose strings change every frame, as a
-- score, a timer or a counter does: label i shows frame * i. The labels sit
-- on an 8 x 25 grid in the system font at 12. N comes from the first launch
-- argument ("kestro run bench/text --headless --frames 300 -- 200"), or from
-- the global benchCount that the benchmark sets.

local launchArgs = ...
local count = tonumber(rawget(_G, "benchCount"))
	or (type(launchArgs) == "table" and type(launchArgs.args) == "table" and tonumber(launchArgs.args[1]))
	or 200

local labels = {}
for i = 1, count do
	local column, row = (i - 1) % 8, math.floor((i - 1) / 8)
	local label = display.newText("0", column * 40, row * 19, native.systemFont, 12)
	label.anchorX, label.anchorY = 0, 0
	labels[i] = label
end

local frame = 0
local function onEnterFrame()
	frame = frame + 1
	for i = 1, count do
		labels[i].text = tostring(frame * i)
	end
end

Runtime:addEventListener("enterFrame", onEnterFrame)
print(string.format("Changing %d text labels", count))
