-- A table view of 10,000 rows, a category every 1,000: only the rows near
-- the visible area have display objects; rows are pressed, tapped, swiped
-- and dragged through the view's touches; scrollToIndex jumps to row 5,000
-- with the sticky category header above it.
display.setDefault("background", 0, 0, 0)

local widget = require("widget")

local frame = 0
Runtime:addEventListener("enterFrame", function() frame = frame + 1 end)

local renders = 0
local tableView = widget.newTableView({
    left = 0, top = 0, width = 320, height = 400,
    onRowRender = function(event)
        renders = renders + 1
        local row = event.row
        local text = display.newText({ parent = row, text = (row.isCategory and "Section " or "Row ") .. row.index,
            x = 20, y = row.contentHeight * 0.5, fontSize = 14 })
        text.anchorX = 0
        text:setFillColor(0, 0, 0)
    end,
    onRowTouch = function(event)
        print("row " .. event.row.index .. " " .. event.phase)
    end,
})

for i = 1, 10000 do
    local isCategory = i % 1000 == 1
    tableView:insertRow({ isCategory = isCategory, rowHeight = 40,
        rowColor = isCategory and { default = { 0.6, 0.6, 0.9, 1 } } or nil })
end
print("rows " .. tableView:getNumRows())

-- Rows that have display objects.
local function renderedRows()
    local view = tableView._view
    local count, first, last = 0, nil, nil
    for i = 1, view.numChildren do
        local row = view[i]
        if row.index then
            count = count + 1
            first = math.min(first or row.index, row.index)
            last = math.max(last or row.index, row.index)
        end
    end
    return count, first, last
end

local function report(what)
    local count, first, last = renderedRows()
    print(string.format("%s: %d rows rendered (%d to %d), %d renders", what, count, first, last, renders))
end

timer.performWithDelay(60, function() report("start") end)

-- After the touches: a jump to row 5,000.
timer.performWithDelay(2500, function()
    renders = 0
    tableView:scrollToIndex(5000, 0, function() print("scrolled " .. tableView:getContentPosition()) end)
end)
timer.performWithDelay(2600, function()
    report("at 5000")
    local header = tableView._categoryGroup[1]
    print("header " .. tostring(header and header.index) .. " at " .. tostring(header and header.y))
    print("row 5000 " .. tostring(tableView:getRowAtIndex(5000) ~= nil) .. " row 1 " .. tostring(tableView:getRowAtIndex(1) ~= nil))
    -- Deleting rows that have no display objects happens at once.
    tableView:deleteRows({ 2, 3 })
    print("after delete " .. tableView:getNumRows() .. " " .. tostring(tableView:getRowAtIndex(4) == nil))
    tableView:deleteRow(1)
    tableView:deleteRow(99999)
    tableView:deleteRows({})
    -- A rendered row slides out.
    tableView:deleteRow(5002)
    tableView:deleteRow(5003)
end)
timer.performWithDelay(3700, function()
    print("after slide " .. tableView:getNumRows() .. " " .. tostring(tableView:getRowAtIndex(5002) == nil)
        .. " " .. tostring(tableView:getRowAtIndex(5003) and tableView:getRowAtIndex(5003).y))
    tableView:reloadData()
    tableView.xScale = 2
end)
timer.performWithDelay(3800, function()
    print("scale " .. tableView.xScale)
    -- Rows pressed and held for the screenshot: row 5001 pressed look.
end)

-- A table view removed leaves no listeners behind; inserting into it warns.
local gone = widget.newTableView({ left = 0, top = 420, width = 100, height = 60 })
gone:insertRow({})
Runtime:dispatchEvent({ name = "system", type = "applicationResume" })
gone:removeSelf()
print("gone insert " .. tostring(gone:insertRow({})))
