-- A progress view moved to 0.5 with animation, then to 1 (given 2), to 0
-- (hidden), to a value too small to draw, and shown again.
display.setDefault("background", 0, 0, 0)
local widget = require("widget")

local progress = widget.newProgressView({ left = 60, top = 100, width = 200, isAnimated = true })
local fill = progress._fillMiddle
progress:setProgress(0.5)
print(string.format("progress %.2f", progress:getProgress()))
timer.performWithDelay(1000, function()
    print(string.format("fill %.1f of %.1f", fill.width, progress._span))
    progress._isAnimated = false
    progress:setProgress(2)
    print(string.format("full %.2f %.1f", progress:getProgress(), fill.width))
    progress:setProgress(0)
    print("hidden " .. tostring(fill.isVisible) .. " " .. progress:getProgress())
    progress:setProgress(0.005)
    print("tiny " .. tostring(fill.isVisible) .. " " .. fill.width .. " " .. progress:getProgress())
    progress:setProgress(0.3)
    print(string.format("shown %s %.1f", tostring(fill.isVisible), fill.width))
    progress:resizeView(300)
    print(string.format("resized %.1f", fill.width))
end)
local ok, message = pcall(widget.newProgressView, { left = 0, top = 0 })
print("no width " .. tostring(message:find("width expected, got nil", 1, true) ~= nil))
-- A second view left at 0.5 for the screenshot.
local half = widget.newProgressView({ left = 60, top = 200, width = 200 })
half:setProgress(0.5)
