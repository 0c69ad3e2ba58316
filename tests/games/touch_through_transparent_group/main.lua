-- Invisible touch areas: a group that takes touches while transparent
-- (alpha 0) or hidden (isVisible false) with isHitTestable, holding buttons
-- of their own alpha 1. The buttons are hit, also those added after the
-- group was made transparent or hidden and those never drawn.
local cases = {
    { "transparent group", 100, function(g) g.alpha = 0 end },
    { "hidden group", 300, function(g) g.isVisible = false end },
}

for _, c in ipairs(cases) do
    local name, y, hide = c[1], c[2], c[3]
    local group = display.newGroup()
    group.isHitTestable = true
    local early = display.newRect(group, 80, y, 60, 60)
    hide(group)
    local late = display.newRect(group, 240, y, 60, 60)
    for _, button in ipairs({ { early, "early" }, { late, "late" } }) do
        button[1]:addEventListener("touch", function(event)
            if event.phase == "began" then
                print("touched: " .. button[2] .. " button in " .. name)
            end
            return true
        end)
    end
end
Runtime:addEventListener("touch", function(event)
    if event.phase == "began" then
        print("missed at " .. event.x .. "," .. event.y)
    end
end)
