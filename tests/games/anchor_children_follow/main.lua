-- A group that anchors its children (anchorChildren) sits with its anchor
-- point, the centre of its children's box, at its x and y: also when that is
-- switched on after the group was drawn, and when a child moves, comes or
-- goes later on.
display.setDefault("background", 0, 0, 0)

local row = display.newGroup()
row.x, row.y = 160, 240
local red = display.newRect(row, 0, 0, 40, 40)
red:setFillColor(1, 0, 0)
local blue = display.newRect(row, 100, 0, 40, 40)
blue:setFillColor(0, 0, 1)

local function report(what)
    local b = red.contentBounds
    print(what, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2, red:localToContent(0, 0))
end

-- Box -20..120: centred on 160, red at 110 and blue at 210.
timer.performWithDelay(40, function()
    row.anchorChildren = true
    report("anchored")
end)
-- Box -20..220: red at 60 and blue at 260.
timer.performWithDelay(120, function()
    blue.x = 200
    report("blue moved")
end)
-- A green square below the row, in a group of its own inside the row: the
-- box grows down to 100, its centre to y = 40: the row moves up by 40.
timer.performWithDelay(200, function()
    local inner = display.newGroup()
    row:insert(inner)
    local green = display.newRect(inner, 100, 80, 40, 40)
    green:setFillColor(0, 1, 0)
    report("green added")
end)
-- Red anchored at its left edge: its box starts at 0, the row's box spans
-- 0..220 around 110: red at 70 and blue at 250.
timer.performWithDelay(280, function()
    red.anchorX = 0
    report("red anchored left")
end)
