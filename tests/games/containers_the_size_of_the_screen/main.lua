-- Containers the size of the screen, one a pixel smaller, one turned, and a
-- small one inside a screen-sized one: each cuts its content exactly where
-- its bounds end, however much of the screen it covers.
display.setDefault("background", 0, 0, 0)

local function filled(width, height, r, g, b)
	local container = display.newContainer(width, height)
	container.x, container.y = 60, 60
	local fill = display.newRect(0, 0, 300, 300)
	fill:setFillColor(r, g, b)
	container:insert(fill)
	return container
end

-- Red over the whole screen, to its corner pixels.
local whole = filled(120, 120, 1, 0, 0)
-- Green one pixel in from every edge.
local inset = filled(118, 118, 0, 1, 0)
-- Blue, turned: the screen's corners stay as they were.
local turned = filled(120, 120, 0, 0, 1)
turned.rotation = 10
-- A yellow bar in a 40 x 40 container inside a screen-sized one: cut at the
-- small container's edges.
local outer = display.newContainer(120, 120)
outer.x, outer.y = 60, 60
local inner = display.newContainer(40, 40)
outer:insert(inner)
local bar = display.newRect(0, 0, 80, 20)
bar:setFillColor(1, 1, 0)
inner:insert(bar)
print("containers", whole.numChildren, inset.numChildren, turned.numChildren, outer.numChildren)
