-- A snapshot renders its group once into a texture; later changes to the
-- group show only after invalidate, and the canvas accumulates.
display.setDefault("background", 0, 0, 0)

local snapshot = display.newSnapshot(60, 60)
snapshot.x, snapshot.y = 40, 40
print("snapshot", snapshot.width, snapshot.height)

-- A blue square filling the snapshot, with a red square at its centre.
local back = display.newRect(0, 0, 60, 60)
back:setFillColor(0, 0, 1)
snapshot.group:insert(back)
local inner = display.newRect(0, 0, 20, 20)
inner:setFillColor(1, 0, 0)
snapshot.group:insert(inner)
print("children", snapshot.group.numChildren)

-- A second snapshot whose clear colour is yellow, with a canvas square.
local painted = display.newSnapshot(30, 30)
painted.x, painted.y = 100, 100
painted.clearColor = { 1, 1, 0, 1 }

Runtime:addEventListener("enterFrame", function(event)
    if event.frame == 1 then
        -- Moved and invalidated: the red square shows at the top-left.
        inner.x, inner.y = -20, -20
        snapshot:invalidate()
        local dot = display.newRect(0, 0, 10, 10)
        dot:setFillColor(0, 1, 0)
        painted.canvas:insert(dot)
        painted:invalidate("canvas")
    elseif event.frame == 2 then
        -- Moved without invalidating: the snapshot keeps its picture.
        inner.x, inner.y = 20, 20
        -- Drawn canvas objects have joined the group.
        print("canvas after draw", painted.canvas.numChildren, painted.group.numChildren)
    end
end)
