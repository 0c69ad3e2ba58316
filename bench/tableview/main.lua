-- A table view of benchCount rows, each drawn with two rectangles, scrolled
-- down by 24 units every frame; benchObjects() counts what the content holds.
local widget = require("widget")

local tableView = widget.newTableView({
    left = 0, top = 0, width = 320, height = 480, hideScrollBar = true,
    onRowRender = function(event)
        local row = event.row
        local mark = display.newRect(row, 30, row.contentHeight * 0.5, 20, 20)
        mark:setFillColor((row.index % 7) / 7, 0.5, 0.5)
        display.newRect(row, 160, row.contentHeight * 0.5, 100, 4):setFillColor(0.2)
    end,
})
for i = 1, benchCount do
    tableView:insertRow({ rowHeight = 40 })
end

Runtime:addEventListener("enterFrame", function()
    local view = tableView._view
    view.y = view.y - 24
end)

local function countObjects(group)
    local count = 1
    for i = 1, group.numChildren or 0 do
        count = count + countObjects(group[i])
    end
    return count
end

function benchObjects()
    return countObjects(display.getCurrentStage())
end
