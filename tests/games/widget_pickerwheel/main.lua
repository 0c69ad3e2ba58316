-- A picker wheel of two columns: the first column dragged up and released
-- coasts, settles on a row under the centre line and getValues reports it.
display.setDefault("background", 0, 0, 0)
local widget = require("widget")

local days = {}
for i = 1, 31 do days[i] = tostring(i) end
local picker = widget.newPickerWheel({ left = 0, top = 100,
    columns = {
        { labels = days, startIndex = 5, width = 140 },
        { labels = { "AM", "PM" }, startIndex = 1, width = 140 },
    },
    onValueSelected = function(event) print("selected column " .. event.column .. " row " .. event.row) end })
local function values()
    local v = picker:getValues()
    return v[1].index .. " " .. v[1].value .. " / " .. v[2].index .. " " .. v[2].value
end
print("start " .. values())
picker:selectValue(2, 10)
picker:selectValue(2, 2, true)
print("picked " .. values())
timer.performWithDelay(4000, function() print("settled " .. values()) end)
