-- Labels at font sizes no screen shows (a billion, infinity, 2^31) warn that
-- they are not drawn and take no bitmap; a wrapped one is held to the
-- texture's height. The game goes on drawing its ordinary label.
display.setDefault("background", 0, 0, 0)

local sizes = { 1e9, math.huge, 2 ^ 31, 1e9, math.huge, 2 ^ 31 }
for i, size in ipairs(sizes) do
	local label = display.newText("Hi", 160, 240, native.systemFont, size)
	print("label", i, label.width, label.height)
end
local wrapped = display.newText({ text = "Hi there", x = 160, y = 240, width = 100, fontSize = 1e9 })
print("wrapped", wrapped.width, wrapped.height <= 16384)

local block = display.newRect(160, 400, 40, 40)
block:setFillColor(0, 1, 0)
Runtime:addEventListener("enterFrame", function(event)
	if event.frame == 3 then
		print("still running")
	end
end)
