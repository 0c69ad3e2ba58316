-- Long texts without a break opportunity: wrapped a character at a time in
-- time about linear in their length, and echoed only in part by warnings.
local long = string.rep("x", 40000)
local narrow = display.newText(long, 100, 100, 10, 10, native.systemFont, 16)
print("narrow made", narrow.width, narrow.height)

-- Wrapped at 100 units with its height measured: many lines.
local wrapped = display.newText(string.rep("W", 300), 160, 240, 100, 0, native.systemFont, 16)
print("wrapped lines", wrapped.height > 16 * 20, wrapped.width)

-- One line far wider than any texture: the warning shows the text's start.
local wide = display.newText(long, 160, 400, native.systemFont, 16)
print("wide made", wide ~= nil)

Runtime:addEventListener("enterFrame", function(event)
    print("frame " .. event.frame)
end)
