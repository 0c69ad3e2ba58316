-- Captures of objects that were removed, or whose group was, give nil and
-- nothing else; an object that is on the stage captures as usual.
display.setDefault("background", 0, 0, 0)

local removed = display.newRect(10, 10, 20, 20)
removed:removeSelf()
print("removed object:", display.capture(removed))

local group = display.newGroup()
local child = display.newRect(group, 10, 10, 20, 20)
group:removeSelf()
print("child of removed group:", display.capture(child))
print("save of removed object:", display.save(removed, "removed.png"))

-- The forced render of a capture collects the orphans; a finalize listener
-- that removes the object being captured leaves nothing to capture.
local target = display.newRect(100, 100, 40, 40)
local doomed = display.newRect(0, 0, 5, 5)
doomed:addEventListener("finalize", function()
    target:removeSelf()
    print("finalize removed the target")
end)
doomed:removeSelf()
print("target removed during capture:", display.capture(target))

local live = display.newRect(160, 240, 40, 40)
live:setFillColor(0, 1, 0)
local image = display.capture(live)
print("live object captured:", image ~= nil, image and image.width, image and image.height)
image.x, image.y = 60, 60
live:removeSelf()
