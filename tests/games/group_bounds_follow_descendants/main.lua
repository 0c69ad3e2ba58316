-- The bounds of a group follow any change of an object two levels down, also
-- after the group's bounds were read since the object was made: read at
-- once after the change, and after frames were drawn. Each is compared with
-- the bounds of a tree built afresh with the change already made.
local function bounds(object)
    local b = object.contentBounds
    return string.format("%.2f,%.2f,%.2f,%.2f", b.xMin, b.yMin, b.xMax, b.yMax)
end

local changes = {
    { "move", function(o) o.x = o.x + 50 end },
    { "rotate", function(o) o.rotation = 30 end },
    { "scale", function(o) o.xScale = 3 end },
    { "anchor", function(o) o.anchorX = 0 end },
    { "width", function(o) o.width = 70 end },
    { "stroke", function(o) o.strokeWidth = 10 end },
    { "text", function(o) if o.text then o.text = "much longer text" end end },
    { "remove", function(o) o:removeSelf() end },
    { "insert", function(o) display.newRect(o.parent, 100, 100, 10, 10) end },
}
local kinds = {
    { "rect", function(parent) return display.newRect(parent, 10, 10, 20, 20) end },
    { "circle", function(parent) return display.newCircle(parent, 10, 10, 10) end },
    { "text", function(parent) return display.newText(parent, "hi", 10, 10, native.systemFont, 12) end },
    { "line", function(parent) return display.newLine(parent, 0, 0, 20, 20) end },
    { "container", function(parent)
        local container = display.newContainer(20, 20)
        parent:insert(container)
        display.newRect(container, 0, 0, 10, 10)
        return container
    end },
}

-- A group holding a group holding the object.
local function tree(make)
    local outer, inner = display.newGroup(), display.newGroup()
    outer:insert(inner)
    return outer, make(inner)
end

local function expected(make, change)
    local outer, object = tree(make)
    change(object)
    local result = bounds(outer)
    outer:removeSelf()
    return result
end

local function run(when, atOnce)
    local cases = {}
    for _, kind in ipairs(kinds) do
        for _, change in ipairs(changes) do
            local outer, object = tree(kind[2])
            cases[#cases + 1] = { name = kind[1] .. " " .. change[1], outer = outer, object = object,
                make = kind[2], change = change[2] }
        end
    end
    local function compare()
        local stale = {}
        for _, c in ipairs(cases) do
            local got, want = bounds(c.outer), expected(c.make, c.change)
            if got ~= want then
                stale[#stale + 1] = c.name .. " " .. got .. " instead of " .. want
            end
            c.outer:removeSelf()
        end
        print(when .. ": " .. (#stale == 0 and #cases .. " right" or table.concat(stale, "; ")))
    end
    timer.performWithDelay(50, function()
        for _, c in ipairs(cases) do
            bounds(c.outer)
        end
        for _, c in ipairs(cases) do
            c.change(c.object)
        end
        if atOnce then
            compare()
        else
            timer.performWithDelay(50, compare)
        end
    end)
end

run("read at once", true)
timer.performWithDelay(200, function() run("read after frames", false) end)
