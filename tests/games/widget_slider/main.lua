-- A slider's handle dragged through the view's touches reports its value;
-- past the end it stays at 100. A touch on the track outside the handle
-- moves nothing but reaches the listener. A vertical slider reads 100 at
-- the top.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local slider = widget.newSlider({ left = 20, top = 100, width = 200, value = 50,
    listener = function(event) print("slider " .. event.phase .. " " .. event.value) end })
print("slider value " .. slider.value .. " handle " .. slider._handle.x)

local vertical = widget.newSlider({ left = 280, top = 200, height = 200, orientation = "vertical", value = 100 })
print("vertical " .. vertical.value .. " handle at top " .. tostring(vertical._handle.y == vertical._endLength))

local empty = widget.newSlider({ left = 20, top = 300, width = 200, value = 0 })
print("empty fill " .. empty._fill.width .. " handle " .. empty._handle.x)

local ok, message = pcall(widget.newSlider, { orientation = "diagonal" })
print("orientation " .. tostring(message:find("Unexpected orientation", 1, true) ~= nil))
