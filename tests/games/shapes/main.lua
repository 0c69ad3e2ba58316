-- Shapes and paints: fills, strokes and a gradient, drawn on a dark ground.
display.setDefault("background", 0.1, 0.1, 0.1)

-- A red rectangle with a thick green stroke.
local rect = display.newRect(40, 40, 40, 40)
rect:setFillColor(1, 0, 0)
rect.strokeWidth = 6
rect:setStrokeColor(0, 1, 0)

-- A blue rounded rectangle.
local rounded = display.newRoundedRect(120, 40, 40, 40, 12)
rounded:setFillColor(0, 0, 1)

-- A yellow circle.
local circle = display.newCircle(40, 120, 20)
circle:setFillColor(1, 1, 0)

-- A magenta triangle, point down.
local triangle = display.newPolygon(120, 120, { -20, -20, 20, -20, 0, 20 })
triangle:setFillColor(1, 0, 1)

-- A gradient from white at the top to black at the bottom.
local ramp = display.newRect(80, 200, 160, 40)
ramp.fill = { type = "gradient", color1 = { 1, 1, 1 }, color2 = { 0, 0, 0 }, direction = "down" }

-- A half-transparent rectangle over the ground.
local veil = display.newRect(150, 230, 10, 10)
veil:setFillColor(1, 1, 1, 0.5)

print("rect", rect.width, rect.height, rect.strokeWidth)
print("rounded", rounded.path.radius)
print("circle", circle.path.radius)
print("triangle", triangle.width, triangle.height)
print("bounds", rect.contentBounds.xMin, rect.contentBounds.xMax)
