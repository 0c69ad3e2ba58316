-- Text objects and widgets made and removed every frame: after a full
-- collection the texture memory is what it was after the first hundred
-- frames, and the Lua heap has not grown.
local widget = require("widget")

local frame, labels, made = 0, {}, {}
local textureAt100, heapAt100

local function churn()
    for i = 1, 10 do
        if labels[i] then labels[i]:removeSelf() end
        labels[i] = display.newText(tostring(frame * 10 + i), (i - 1) * 30 + 15, 20,
            native.systemFont, 12 + i % 3)
    end
    for i = 1, #made do
        made[i]:removeSelf()
        made[i] = nil
    end
    made[1] = widget.newButton({ x = 80, y = 80, label = "B" .. frame, onRelease = function() end })
    made[2] = widget.newSwitch({ x = 60, y = 140, style = "onOff", initialSwitchState = frame % 2 == 0 })
    local tableView = widget.newTableView({
        left = 0, top = 200, width = 320, height = 200,
        onRowRender = function(event)
            local row = event.row
            display.newText(row, "Row " .. row.index .. " " .. frame, 60, row.contentHeight * 0.5,
                native.systemFont, 14)
        end,
    })
    for _ = 1, 5 do
        tableView:insertRow({ rowHeight = 36 })
    end
    made[3] = tableView
end

Runtime:addEventListener("enterFrame", function()
    frame = frame + 1
    churn()
    if frame == 100 or frame == 400 then
        collectgarbage("collect")
        collectgarbage("collect")
        local texture = system.getInfo("textureMemoryUsed")
        local heap = collectgarbage("count")
        if frame == 100 then
            textureAt100, heapAt100 = texture, heap
            print("texture memory in use: " .. tostring(texture > 0))
        else
            print("texture memory as at frame 100: " .. tostring(texture == textureAt100))
            -- A few kilobytes of slack: the collector's own lists.
            print("lua heap as at frame 100: " .. tostring(heap <= heapAt100 + 16))
            io.stdout:write(string.format("heap %.1f -> %.1f KB, texture %d -> %d\n", heapAt100, heap,
                textureAt100, texture))
        end
    end
end)
