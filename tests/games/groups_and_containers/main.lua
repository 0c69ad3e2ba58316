-- Groups move, scale, hide and order their children; a container clips
-- them to its bounds.
display.setDefault("background", 0, 0, 0)

-- A group moved right by 20 and scaled by 2: its 10x10 red child at (10, 10)
-- shows 20x20 at (40, 20).
local group = display.newGroup()
local red = display.newRect(group, 10, 10, 10, 10)
red:setFillColor(1, 0, 0)
group.x = 20
group.xScale, group.yScale = 2, 2
local bounds = red.contentBounds
print("red bounds", bounds.xMin, bounds.yMin, bounds.xMax, bounds.yMax)
print("local to content", red:localToContent(0, 0))

-- Order: the later child draws on top, toFront and toBack change that.
local under = display.newRect(group, 40, 10, 10, 10)
under:setFillColor(0, 0, 1)
local over = display.newRect(group, 44, 10, 10, 10)
over:setFillColor(0, 1, 0)
under:toFront()
print("children", group.numChildren, group[3] == under)

-- A hidden group draws nothing.
local hidden = display.newGroup()
local ghost = display.newRect(hidden, 100, 20, 20, 20)
ghost:setFillColor(1, 1, 1)
hidden.isVisible = false

-- A 40x40 container at (60, 80) holding an 80x20 yellow bar: the bar is cut
-- at the container's edges.
local container = display.newContainer(40, 40)
container.x, container.y = 60, 80
local bar = display.newRect(0, 0, 80, 20)
bar:setFillColor(1, 1, 0)
container:insert(bar)
print("container", container.width, container.height, container.numChildren)

-- Removing a child from a group leaves the others.
local temporary = display.newRect(group, 0, 0, 5, 5)
temporary:removeSelf()
print("after remove", group.numChildren)
