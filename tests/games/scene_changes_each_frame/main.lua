-- Every frame changes the scene while the frame before may still be drawn:
-- objects made and removed, a rectangle resized, a fill recoloured, a text
-- changed, and a capture made in the middle of the run.
display.setDefault("background", 0, 0, 0)

local frame = 0
local trail = {}
local grower = display.newRect(60, 50, 10, 10)
local painter = display.newRect(20, 80, 16, 16)
local label = display.newText("0", 90, 90, native.systemFont, 12)

local function onEnterFrame()
	frame = frame + 1
	local r = display.newRect(10 + 15 * (frame - 1), 20, 10, 10)
	r:setFillColor(1, 0, 0)
	trail[frame] = r
	if trail[frame - 2] then
		trail[frame - 2]:removeSelf()
		trail[frame - 2] = nil
	end
	grower.width = 10 * frame
	if frame % 2 == 1 then
		painter:setFillColor(0, 1, 0)
	else
		painter:setFillColor(0, 0, 1)
	end
	label.text = tostring(frame)
	if frame == 4 then
		local capture = display.captureBounds({ xMin = 0, yMin = 10, xMax = 40, yMax = 30 })
		print(string.format("capture %d %d", capture.width, capture.height))
		capture:removeSelf()
	end
	print(string.format("frame %d %d %s", frame, grower.width, label.text))
end

Runtime:addEventListener("enterFrame", onEnterFrame)
