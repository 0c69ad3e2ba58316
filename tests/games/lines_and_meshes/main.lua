-- Lines (with appended segments) and meshes (triangles, strip, indexed).
display.setDefault("background", 0, 0, 0)

-- A thick red line across the top, then down the right side.
local line = display.newLine(10, 10, 110, 10)
line:append(110, 50)
line:setStrokeColor(1, 0, 0)
line.strokeWidth = 4
print("line", line.strokeWidth)

-- A green mesh of two triangles making a square at the left.
local square = display.newMesh({
    x = 30, y = 60,
    mode = "triangles",
    vertices = { -15, -15, 15, -15, -15, 15, 15, -15, 15, 15, -15, 15 },
})
square:setFillColor(0, 1, 0)
print("triangles offset", square.path:getVertexOffset())

-- A blue indexed mesh: a square of four vertices and two triangles.
local indexed = display.newMesh({
    x = 75, y = 60,
    mode = "indexed",
    vertices = { -15, -15, 15, -15, 15, 15, -15, 15 },
    indices = { 1, 2, 3, 1, 3, 4 },
})
indexed:setFillColor(0, 0, 1)
print("indexed offset", indexed.path:getVertexOffset())

-- A yellow strip; one of its vertices is moved after it is made.
local strip = display.newMesh({
    x = 60, y = 100,
    mode = "strip",
    vertices = { -40, -10, -40, 10, 40, -10, 40, 10 },
})
strip:setFillColor(1, 1, 0)
local x, y = strip.path:getVertex(1)
print("strip vertex", x, y)
strip.path:setVertex(1, -40, -15)
print("moved", strip.path:getVertex(1))
