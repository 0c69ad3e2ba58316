-- Buttons of every kind pressed through the view's touches: a themed
-- nine-slice button, shapes, two images and text only, with their events,
-- focus when the finger leaves, a button disabled by its own press and one
-- removed by its own release.
display.setDefault("background", 0, 0, 0)

local widget = require("widget")

local frame = 0
Runtime:addEventListener("enterFrame", function() frame = frame + 1 end)

-- A themed nine-slice button at the theme's size.
local themed = widget.newButton({
    left = 20, top = 20, label = "Press me",
    onPress = function(event) print("themed press " .. event.phase) end,
    onRelease = function(event) print("themed release " .. event.phase) end,
})
print("themed " .. themed._view._width .. "x" .. themed._view._height .. " " .. themed.contentBounds.xMin .. " " .. themed.contentBounds.yMin)

-- A shape with one onEvent listener: the finger leaves, comes back and
-- lifts outside.
local shape = widget.newButton({
    x = 160, y = 130, shape = "roundedRect", width = 150, height = 50, cornerRadius = 8,
    label = "Shape", labelColor = { default = { 1, 1, 1 }, over = { 0, 0, 0 } },
    fillColor = { default = { 1, 0, 0, 1 }, over = { 0, 1, 0, 1 } },
    strokeColor = { default = { 0, 0, 1 }, over = { 1, 1, 0 } }, strokeWidth = 2,
    onEvent = function(event)
        print("shape " .. event.phase .. " " .. event.target._view._pressedState)
    end,
})

-- A button that disables itself when pressed still lets go of the touch.
local selfDisabling
selfDisabling = widget.newButton({
    left = 20, top = 180, shape = "rect", width = 100, height = 40,
    fillColor = { default = { 0, 0, 1 }, over = { 1, 0, 1 } },
    onPress = function()
        print("disabling press")
        selfDisabling:setEnabled(false)
    end,
    onRelease = function() print("disabled release") end,
})

-- A circle that removes itself when released; the object below it gets the
-- next touch.
local below = display.newRect(240, 220, 60, 60)
below:setFillColor(0.2, 0.2, 0.2)
below:addEventListener("touch", function(event)
    print("below " .. event.phase)
    return true
end)
local circle
circle = widget.newButton({
    x = 240, y = 220, shape = "circle", radius = 30,
    onRelease = function()
        print("circle release")
        circle:removeSelf()
    end,
})

Runtime:addEventListener("touch", function(event)
    print("runtime " .. event.phase)
end)

-- Two images; the test ends with this one held down.
local images = widget.newButton({
    left = 20, top = 260, width = 40, height = 20, defaultFile = "up.png", overFile = "down.png",
    onPress = function() print("images press") end,
})

local onlyDefault = widget.newButton({ left = 80, top = 260, width = 40, height = 20, defaultFile = "up.png" })
print("onlyDefault over image " .. tostring(onlyDefault._view._over ~= nil) .. " " .. tostring(onlyDefault._view._over.isVisible))

local polygon = widget.newButton({ x = 200, y = 280, shape = "polygon", label = "P" })
local textOnly = widget.newButton({ x = 260, y = 280, textOnly = true, label = "Text",
    labelColor = { default = { 1, 1, 0 }, over = { 0, 1, 1 } } })
print("kinds " .. themed._view._buttonKind .. " " .. shape._view._buttonKind .. " " .. images._view._buttonKind
    .. " " .. polygon._view._buttonKind .. " " .. textOnly._view._buttonKind)

-- Labels: text, alignment and emboss.
themed:setLabel("Pressed")
print("label " .. themed:getLabel())
local right = widget.newButton({ left = 20, top = 330, width = 200, height = 40, label = "R", labelAlign = "right",
    emboss = true })
local edge = right.contentBounds.xMax - right._view._label.contentBounds.xMax
right:setLabel("Longer label")
print(string.format("right edge kept %s", tostring(math.abs(edge - (right.contentBounds.xMax - right._view._label.contentBounds.xMax)) < 0.01)))
right:removeSelf()

-- A nine-slice button narrower than its corners keeps only the corners.
local narrow = widget.newButton({ left = 0, top = 400, width = 10, label = "" })
print("narrow middle " .. tostring(narrow._view._topMiddle.isVisible) .. " " .. tostring(narrow._view._middle.isVisible))
narrow:removeSelf()

-- Default anchors (0, 0): the widget is anchored so; a constructor that
-- fails leaves them as they were.
display.setDefault("anchorX", 0)
display.setDefault("anchorY", 0)
local anchored = widget.newButton({ left = 10, top = 440, shape = "rect", width = 50, height = 20 })
print("anchored " .. anchored.anchorX .. " " .. anchored.anchorY .. " " .. anchored.contentBounds.xMin .. " " .. anchored.contentBounds.yMin)
local ok, message = pcall(widget.newButton, { defaultFrame = 1 })
print("failed " .. tostring(ok) .. " " .. tostring(message:find("sheet definition expected", 1, true) ~= nil))
ok, message = pcall(widget.newButton, { overFile = "down.png" })
print("failed " .. tostring(ok) .. " " .. tostring(message:find("defaultFile definition expected", 1, true) ~= nil))
print("defaults " .. display.getDefault("anchorX") .. " " .. display.getDefault("anchorY"))
anchored:removeSelf()
display.setDefault("anchorX", 0.5)
display.setDefault("anchorY", 0.5)

-- Removing a plain group finalises the button inside a nested group.
local outer = display.newGroup()
local inner = display.newGroup()
outer:insert(inner)
local nested = widget.newButton({ shape = "rect", x = 0, y = 0 })
inner:insert(nested)
local finalize = nested._finalize
function nested:_finalize()
    print("nested finalized")
    finalize(self)
end
outer:removeSelf()
outer:removeSelf()
print("version " .. widget.version .. " " .. widget.themeName .. " " .. tostring(widget.isSeven()) .. " " .. tostring((widget.isHolo())))
