-- Emoji come from the machine's colour emoji font and keep their own colours:
-- the text's fill colours only the letters beside them, its alpha reaches
-- both. Flat coloured squares make the pixels easy to tell.
display.setDefault("background", 1, 1, 1)

local red = "\240\159\159\165"    -- a large red square
local green = "\240\159\159\169"  -- a large green square
local bomb = "\240\159\146\163"

-- Black letters beside a red square.
local line = display.newText({ text = "M" .. red, x = 80, y = 40, font = native.systemFontBold, fontSize = 48 })
line:setFillColor(0, 0, 0)
line.anchorX = 0
line.x = 10
print("line", line.width > 90, line.height >= 48)

-- A blue text: the square stays green.
local tinted = display.newText({ text = green, x = 230, y = 40, fontSize = 48 })
tinted:setFillColor(0, 0, 1)

-- Half transparent, wrapped over two lines: a pale red square on the second.
local wrapped = display.newText({ text = "W\n" .. red, x = 60, y = 150, width = 100, fontSize = 40 })
wrapped:setFillColor(0, 0, 0)
wrapped.alpha = 0.5

-- The puzzle game's bomb: drawn, not left out.
local fuse = display.newText({ text = bomb, x = 200, y = 150, fontSize = 40 })
fuse:setFillColor(0, 0, 0)
print("bomb", fuse.width > 20)

-- A native field draws its emoji in colour too.
local field = native.newTextField(160, 215, 200, 40)
field.font = native.newFont(native.systemFont, 20)
field.text = green .. green .. green
