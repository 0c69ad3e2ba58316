-- Small files that claim 16384 x 16384 pixels, and files cut short, are
-- refused before the memory they claim is taken: each gives nil and its
-- warning, and an ordinary image loads beside them.
display.setDefault("background", 0, 0, 0)

for _, name in ipairs({ "canvas.webp", "rle.bmp", "cut.bmp", "cut_small.bmp", "screen.gif", "tiles.tiff", "zeros.png" }) do
	print(name .. ": " .. tostring((display.newImage(name))))
end

local green = display.newImage("green.bmp", 160, 240)
print("green.bmp: " .. green.width .. "x" .. green.height)
green:scale(8, 8)
