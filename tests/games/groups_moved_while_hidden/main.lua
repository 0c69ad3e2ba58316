-- Three groups moved while they are not drawn: one transparent and faded in,
-- one hidden and shown, one drawn off the screen, hidden, moved on and
-- shown. Each is drawn where it was moved to.
local g1 = display.newGroup(); display.newRect(g1, 0, 0, 60, 60)
g1.alpha = 0; g1.x, g1.y = 80, 120
transition.to(g1, { alpha = 1, time = 300, delay = 100 })
local g2 = display.newGroup(); display.newRect(g2, 0, 0, 60, 60)
g2.isVisible = false; g2.x, g2.y = 240, 120
timer.performWithDelay(300, function() g2.isVisible = true end)
local g3 = display.newGroup(); display.newRect(g3, 0, 0, 60, 60)
g3.x, g3.y = -320, 360
timer.performWithDelay(50, function() g3.isVisible = false end)
timer.performWithDelay(300, function() g3.x = 160 end)
timer.performWithDelay(350, function() g3.isVisible = true end)
timer.performWithDelay(1000, function()
  for i, g in ipairs({ g1, g2, g3 }) do local b = g[1].contentBounds; print(i, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2) end
end)
