-- Text objects: plain, multi-line with a width, embossed, and changed later.
display.setDefault("background", 0, 0, 0)

-- Big white letters: a row of "M"s fills most of its box.
local plain = display.newText("MMMM", 60, 25, native.systemFontBold, 36)
plain:setFillColor(1, 1, 1)
print("plain", plain.text, plain.width > 60, plain.height > 30)

-- Options form with a width: the text wraps onto several lines.
local wrapped = display.newText({
    text = "one two three four five six", x = 150, y = 30, width = 80,
    font = native.systemFont, fontSize = 12, align = "center",
})
wrapped:setFillColor(0, 1, 0)
print("wrapped", wrapped.width, wrapped.height > 2 * 12)

-- Embossed text in red with its highlight and shadow layers.
local embossed = display.newEmbossedText("EMBOSS", 60, 80, native.systemFontBold, 28)
embossed:setFillColor(1, 0, 0)
embossed:setEmbossColor({
    highlight = { r = 1, g = 1, b = 1 }, shadow = { r = 0, g = 0, b = 1 },
})
print("embossed", embossed.text, embossed.size)

-- Changing the text later changes the size.
local counter = display.newText("0", 160, 100, native.systemFont, 20)
local before = counter.width
Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 2 then
        counter.text = "12345"
        print("grew", counter.width > before, counter.text)
    end
end)

-- A text object with no text is valid and empty.
local empty = display.newText("", 10, 10, native.systemFont, 10)
print("empty", empty.text == "")
