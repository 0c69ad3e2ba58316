-- reloadData renders each row near the visible area once, anew, with the
-- data as it is now; at the top of the list and after a jump down it.
display.setDefault("background", 0, 0, 0)

local widget = require("widget")

local version = 1
local counts = {}
local tableView = widget.newTableView({
    left = 0, top = 0, width = 320, height = 400,
    onRowRender = function(event)
        local row = event.row
        counts[row.index] = (counts[row.index] or 0) + 1
        row.version = version
    end,
})
for _ = 1, 30 do
    tableView:insertRow({ rowHeight = 40 })
end

-- Renders since the last report: how many, of how many rows, the most one
-- row got, the rows' range, and whether every row shown has this version.
local function report(label)
    local total, rows, most, first, last = 0, 0, 0, nil, nil
    for index, count in pairs(counts) do
        total, rows, most = total + count, rows + 1, math.max(most, count)
        first, last = math.min(first or index, index), math.max(last or index, index)
    end
    local current = true
    for i = 1, 30 do
        local row = tableView:getRowAtIndex(i)
        if row and row.version ~= version then
            current = false
        end
    end
    print(label .. ": " .. total .. " renders of " .. rows .. " rows, at most " .. most .. " each, rows "
        .. tostring(first) .. " to " .. tostring(last) .. ", current " .. tostring(current))
    counts = {}
end

report("start")
version = 2
tableView:reloadData()
report("reload")

timer.performWithDelay(100, function()
    tableView:scrollToIndex(20, 0)
end)
timer.performWithDelay(300, function()
    counts = {}
    version = 3
    tableView:reloadData()
    report("reload at 20")
end)
