-- Widgets made and removed every frame: a button, a slider, a switch and a
-- table view of a few rows. Every 1,000 frames it prints the Lua heap, the
-- texture memory and the resident set (after a full collection when the first
-- argument is "collect"), so a long run shows whether the footprint stays flat:
--   kestro run bench/widget_churn --headless --frames 20001 [-- collect]
local widget = require("widget")

local function residentMB()
    local file = io.open("/proc/self/statm", "r")
    if not file then return -1 end
    local _, resident = file:read("*n", "*n")
    file:close()
    return resident * 4096 / 1e6
end

local launchArgs = ...
local collect = launchArgs and launchArgs.args and launchArgs.args[1] == "collect"

local frame, made = 0, {}
Runtime:addEventListener("enterFrame", function()
    frame = frame + 1
    for i = 1, #made do
        made[i]:removeSelf()
        made[i] = nil
    end
    made[1] = widget.newButton({ x = 80, y = 40, label = "B" .. frame, onRelease = function() end })
    made[2] = widget.newSlider({ x = 160, y = 120, width = 200, value = frame % 100 })
    made[3] = widget.newSwitch({ x = 60, y = 180, style = "onOff", initialSwitchState = frame % 2 == 0 })
    local tableView = widget.newTableView({
        left = 0, top = 220, width = 320, height = 200,
        onRowRender = function(event)
            local row = event.row
            display.newText(row, "Row " .. row.index, 60, row.contentHeight * 0.5, native.systemFont, 14)
        end,
    })
    for i = 1, 5 do
        tableView:insertRow({ rowHeight = 36 })
    end
    made[4] = tableView
    if frame % 1000 == 0 or frame == 100 then
        if collect then collectgarbage("collect") end
        print(string.format("frame %d lua_kb %.0f texture_kb %.0f rss_mb %.1f", frame,
            collectgarbage("count"), system.getInfo("textureMemoryUsed") / 1024, residentMB()))
    end
end)
