-- Objects changed while they are not drawn: each case shows a white 16 x 16
-- square, hides something (alpha 0 or isVisible false) after a drawn frame,
-- changes something while it is hidden and shows it again; the square must
-- then stand, with its bounds, in the middle of its 40 x 40 cell, fully
-- white. Cases sit in a grid of cells, eight to a row.
display.setDefault("background", 0, 0, 0)

local kSide = 16
local cases = {}

local function case(name, build)
    cases[#cases + 1] = { name = name, build = build }
end

local function square(parent, x, y, r, g, b)
    local object = parent and display.newRect(parent, x, y, kSide, kSide) or display.newRect(x, y, kSide, kSide)
    object:setFillColor(r or 1, g or 1, b or 1)
    return object
end

local function hide(object, how)
    if how == "alpha" then
        object.alpha = 0
    else
        object.isVisible = false
    end
end

local function show(object, how)
    if how == "alpha" then
        object.alpha = 1
    else
        object.isVisible = true
    end
end

-- A case: probe is the object whose bounds are checked; hide, change and
-- reveal run two frames apart. Most hide and reveal one object (hidden).
local function simple(probe, hidden, how, change)
    return {
        probe = probe,
        hide = function() hide(hidden, how) end,
        change = change,
        reveal = function() show(hidden, how) end,
    }
end

for _, how in ipairs({ "alpha", "visible" }) do
    case("group moved", function(x, y)
        local group = display.newGroup()
        square(group, 0, 0)
        group.x, group.y = x + 10, y + 10
        return simple(group[1], group, how, function() group.x, group.y = x, y end)
    end)
    case("rect moved", function(x, y)
        local object = square(nil, x + 10, y + 10)
        return simple(object, object, how, function() object.x, object.y = x, y end)
    end)
    case("group moved under a hidden parent", function(x, y)
        local parent, group = display.newGroup(), display.newGroup()
        parent:insert(group)
        square(group, 0, 0)
        group.x, group.y = x + 10, y + 10
        return simple(group[1], parent, how, function() group.x, group.y = x, y end)
    end)
    case("group hidden and moved in one frame", function(x, y)
        local group = display.newGroup()
        square(group, 0, 0)
        group.x, group.y = x + 10, y + 10
        return {
            probe = group[1],
            hide = function() end,
            change = function()
                hide(group, how)
                group.x, group.y = x, y
            end,
            reveal = function() show(group, how) end,
        }
    end)
    case("group hit-testable while hidden", function(x, y)
        local group = display.newGroup()
        square(group, 0, 0)
        group.x, group.y = x + 10, y + 10
        group.isHitTestable = true
        return simple(group[1], group, how, function() group.x, group.y = x, y end)
    end)
    case("group turned and scaled", function(x, y)
        local parent, group = display.newGroup(), display.newGroup()
        parent:insert(group)
        square(group, 0, 0)
        group.x, group.y = x, y
        group.xScale, group.rotation = 0.2, 30
        return simple(group[1], parent, how, function() group.xScale, group.rotation = 1, 0 end)
    end)
    case("rect anchored", function(x, y)
        local parent = display.newGroup()
        local object = square(parent, x, y)
        object.anchorX, object.anchorY = 0, 0
        return simple(object, parent, how, function() object.anchorX, object.anchorY = 0.5, 0.5 end)
    end)
    case("rect moved into a hidden group", function(x, y)
        local moved, target = display.newGroup(), display.newGroup()
        moved.x, moved.y = 10, 10
        local object = square(moved, x, y)
        return simple(object, target, how, function() target:insert(object) end)
    end)
    case("text moved", function(x, y)
        local parent = display.newGroup()
        local object = display.newText(parent, "█", x + 10, y + 10, native.systemFont, 24)
        local c = simple(object, parent, how, function() object.x, object.y = x, y end)
        c.noPixels = true
        return c
    end)
    case("line moved", function(x, y)
        local parent = display.newGroup()
        -- A line stands at its first point.
        local object = display.newLine(parent, 0, 0, kSide, 0)
        object.strokeWidth = kSide
        object.x, object.y = x + 2, y + 10
        return simple(object, parent, how, function() object.x, object.y = x - kSide / 2, y end)
    end)
    case("fill colour under a hidden parent", function(x, y)
        local parent = display.newGroup()
        local object = square(parent, x, y, 1, 0, 0)
        return simple(object, parent, how, function() object:setFillColor(1, 1, 1) end)
    end)
    case("fill colour", function(x, y)
        local object = square(nil, x, y, 1, 0, 0)
        return simple(object, object, how, function() object:setFillColor(1, 1, 1) end)
    end)
    case("alpha under a hidden parent", function(x, y)
        local parent = display.newGroup()
        local object = square(parent, x, y)
        object.alpha = 0.25
        return simple(object, parent, how, function() object.alpha = 1 end)
    end)
    case("container moved", function(x, y)
        local container = display.newContainer(30, 30)
        container.x, container.y = x + 10, y + 10
        local object = square(container, 0, 0)
        return simple(object, container, how, function() container.x, container.y = x, y end)
    end)
    case("rect moved in a container", function(x, y)
        local container = display.newContainer(40, 40)
        container.x, container.y = x, y
        local object = square(container, 10, 10)
        return simple(object, container, how, function() object.x, object.y = 0, 0 end)
    end)
    case("container resized", function(x, y)
        local container = display.newContainer(4, 4)
        container.x, container.y = x, y
        local object = square(container, 0, 0)
        return simple(object, container, how, function() container.width, container.height = 30, 30 end)
    end)
    case("container moved on from off the screen", function(x, y)
        local container = display.newContainer(40, 40)
        container.x, container.y = -500, y
        local object = square(container, 10, 10)
        return simple(object, container, how, function()
            object.x, object.y = 0, 0
            container.x = x
        end)
    end)
    case("snapshot moved", function(x, y)
        local snapshot = display.newSnapshot(30, 30)
        snapshot.x, snapshot.y = x + 10, y + 10
        square(snapshot.group, 0, 0)
        return simple(snapshot, snapshot, how, function() snapshot.x, snapshot.y = x, y end)
    end)
    case("rect moved in a snapshot", function(x, y)
        local snapshot = display.newSnapshot(kSide, kSide)
        snapshot.x, snapshot.y = x, y
        local object = square(snapshot.group, 10, 10)
        return simple(snapshot, snapshot, how, function()
            object.x, object.y = 0, 0
            snapshot:invalidate()
        end)
    end)
    case("snapshot group moved", function(x, y)
        local snapshot = display.newSnapshot(kSide, kSide)
        snapshot.x, snapshot.y = x, y
        square(snapshot.group, 0, 0)
        snapshot.group.x, snapshot.group.y = 10, 10
        return {
            probe = snapshot,
            hide = function()
                hide(snapshot.group, how)
                snapshot:invalidate()
            end,
            change = function()
                snapshot.group.x, snapshot.group.y = 0, 0
                snapshot:invalidate()
            end,
            reveal = function()
                show(snapshot.group, how)
                snapshot:invalidate()
            end,
        }
    end)
    case("snapshot moved on from off the screen", function(x, y)
        local snapshot = display.newSnapshot(kSide, kSide)
        snapshot.x, snapshot.y = -500, y
        local object = square(snapshot.group, 10, 10)
        return simple(snapshot, snapshot, how, function()
            object.x, object.y = 0, 0
            snapshot:invalidate()
            snapshot.x = x
        end)
    end)
    case("snapshot canvas drawn", function(x, y)
        local snapshot = display.newSnapshot(kSide, kSide)
        snapshot.x, snapshot.y = x, y
        return simple(snapshot, snapshot, how, function()
            snapshot.canvas:insert(square(nil, 0, 0))
            snapshot:invalidate("canvas")
        end)
    end)
    case("masked group moved", function(x, y)
        local group = display.newGroup()
        square(group, 0, 0)
        group:setMask(graphics.newMask("mask.png"))
        group.x, group.y = x + 10, y + 10
        return simple(group[1], group, how, function() group.x, group.y = x, y end)
    end)
    case("masked rect moved", function(x, y)
        local object = square(nil, x + 10, y + 10)
        object:setMask(graphics.newMask("mask.png"))
        return simple(object, object, how, function() object.x, object.y = x, y end)
    end)
    case("mask moved", function(x, y)
        -- The mask's white middle is the 16 x 16 square shown.
        local object = display.newRect(x, y, 32, 32)
        object:setMask(graphics.newMask("mask.png"))
        object.maskX, object.maskY = 12, 12
        local c = simple(object, object, how, function() object.maskX, object.maskY = 0, 0 end)
        c.noBounds = true
        return c
    end)
    case("group moved on from off the screen", function(x, y)
        local group = display.newGroup()
        square(group, 0, 0)
        group.x, group.y = -500, y
        return simple(group[1], group, how, function() group.x = x end)
    end)
    case("rect moved on from off the screen", function(x, y)
        local group = display.newGroup()
        local object = square(group, -500, y)
        return simple(object, group, how, function() object.x = x end)
    end)
    case("rect captured under a hidden parent", function(x, y)
        local parent = display.newGroup()
        parent.x, parent.y = 10, 10
        local object = square(parent, x, y)
        return simple(object, parent, how, function()
            object.x, object.y = x - 10, y - 10
            display.capture(object):removeSelf()
        end)
    end)
    case("rect recoloured off the screen", function(x, y)
        local object = square(nil, -500, y, 1, 0, 0)
        return {
            probe = object,
            hide = function() object:setFillColor(1, 1, 1) end,
            change = function()
                hide(object, how)
                object.x = x
            end,
            reveal = function() show(object, how) end,
        }
    end)
end

local kCell = 40
local states = {}
for i, c in ipairs(cases) do
    local x = kCell / 2 + ((i - 1) % 8) * kCell
    local y = kCell / 2 + math.floor((i - 1) / 8) * kCell
    states[i] = { x = x, y = y, case = c.build(x, y), name = c.name .. " (" .. (i <= #cases / 2 and "alpha" or "isVisible") .. ")" }
end

local function report(state)
    local problems = {}
    local c = state.case
    if not c.noBounds then
        local b = c.probe.contentBounds
        local x, y = (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2
        if math.abs(x - state.x) > 0.5 or math.abs(y - state.y) > 0.5 then
            problems[#problems + 1] = string.format("centre %g,%g", x, y)
        end
    end
    if not c.noPixels then
        for _, offset in ipairs({ { -6, -6 }, { 6, 6 }, { 0, 0 } }) do
            display.colorSample(state.x + offset[1], state.y + offset[2], function(sample)
                if sample.r < 0.9 or sample.g < 0.9 or sample.b < 0.9 then
                    problems[#problems + 1] = string.format("pixel %+d%+d %.2f,%.2f,%.2f", offset[1], offset[2],
                        sample.r, sample.g, sample.b)
                end
            end)
        end
    end
    print(state.name .. ": " .. (#problems == 0 and "right" or table.concat(problems, " ")))
end

Runtime:addEventListener("enterFrame", function(event)
    local step = ({ [2] = "hide", [4] = "change", [6] = "reveal" })[event.frame]
    for _, state in ipairs(states) do
        if step then
            state.case[step]()
        elseif event.frame == 9 then
            report(state)
        end
    end
end)
