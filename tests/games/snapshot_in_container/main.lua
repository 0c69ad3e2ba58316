-- A card with a clipped picture: a container holds a red board, a snapshot
-- whose group has a container of its own (a green square cut to 16 x 16),
-- and a blue bar drawn after the snapshot. Each container clips by its own
-- rectangle: the outer one the snapshot and the bar, the inner one only
-- what is inside the snapshot's texture.
display.setDefault("background", 0, 0, 0)

local card = display.newContainer(60, 60)
card.x, card.y = 60, 60
local board = display.newRect(card, 0, 0, 80, 80)
board:setFillColor(1, 0, 0)

local picture = display.newSnapshot(card, 32, 32)
local window = display.newContainer(picture.group, 16, 16)
local square = display.newRect(window, 0, 0, 32, 32)
square:setFillColor(0, 1, 0)

local bar = display.newRect(card, 20, 0, 12, 80)
bar:setFillColor(0, 0, 1)

-- Drawn again later, after the picture is rendered once more.
timer.performWithDelay(50, function()
    picture:invalidate()
    print("invalidated")
end)
