-- A table view of 40 rows of 40 units, categories at rows 1 and 11, edited
-- as games do: a jump before the first frame, a row deleted from its own tap,
-- a tap on the sticky header, deletions whose slides overlap, a scroll with
-- no time, and all rows deleted while a row slides out.
display.setDefault("background", 0, 0, 0)

local widget = require("widget")

local tableView
tableView = widget.newTableView({
    left = 0, top = 0, width = 320, height = 400,
    onRowTouch = function(event)
        local row = event.row
        print("row " .. row.index .. " " .. event.phase)
        if event.phase == "tap" then
            tableView:deleteRow(row.index)
            print("deleted on tap: " .. tableView:getNumRows() .. " rows")
        end
    end,
})

for i = 1, 40 do
    local isCategory = i == 1 or i == 11
    tableView:insertRow({ isCategory = isCategory, rowHeight = 40,
        rowColor = isCategory and { default = { 0.6, 0.6, 0.9, 1 } } or nil })
end

-- Row 15 lands below its section's header (row 11) and stays there when the
-- first frame makes the scroll bar.
tableView:scrollToIndex(15, 0)
print("jumped to " .. tableView:getContentPosition())
timer.performWithDelay(200, function()
    print("after the first frames " .. tableView:getContentPosition())
end)

-- Row 16 slides out; row 18 slides out while the rows below still slide up.
timer.performWithDelay(1600, function() tableView:deleteRow(16) end)
timer.performWithDelay(2200, function()
    tableView:deleteRows({ 18 }, { slideLeftTransitionTime = 100, slideUpTransitionTime = 100 })
end)
timer.performWithDelay(3000, function()
    local group, record = tableView:getRowAtIndex(19), tableView._view._rows[19]
    print("row 19 where its record says: " .. tostring(group.y == record.y - record._height * 0.5))
end)

timer.performWithDelay(3100, function()
    tableView:scrollToY({ y = -80, time = 0, onComplete = function()
        print("scrollToY done " .. tableView:getContentPosition())
    end })
    print("scrollToY at once " .. tableView:getContentPosition())
end)

-- Deleting every row ends the slide of a row on its way out: it takes none
-- of the rows made since with it.
timer.performWithDelay(3200, function()
    tableView:deleteRow(5)
    tableView:deleteAllRows()
    for i = 1, 3 do
        tableView:insertRow({ rowHeight = 40 })
    end
end)
timer.performWithDelay(4500, function()
    print("after all deleted: " .. tableView:getNumRows() .. " rows, row 2 " .. tostring(tableView._view._rows[2] ~= nil))
    tableView:deleteRow(3)
    print("then " .. tableView:getNumRows() .. " rows")
end)
