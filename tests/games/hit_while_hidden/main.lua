-- Hidden or transparent objects that take touches (isHitTestable) are hit
-- where they were moved to while not drawn: also after they were off the
-- screen when they were last drawn.
local cases = {
    { "hidden, from off the screen", -500, 100, function(o) o.isVisible = false end },
    { "transparent, from off the screen", -500, 200, function(o) o.alpha = 0 end },
    { "hidden, on the screen", 40, 300, function(o) o.isVisible = false end },
    { "transparent, on the screen", 40, 400, function(o) o.alpha = 0 end },
}

for _, c in ipairs(cases) do
    local name, x, y, hide = c[1], c[2], c[3], c[4]
    local object = display.newRect(x, y, 60, 60)
    object:addEventListener("touch", function(event)
        if event.phase == "began" then
            print("touched: " .. name)
        end
        return true
    end)
    -- Drawn first where it was made, then hidden and moved to x = 160.
    timer.performWithDelay(60, function()
        hide(object)
        object.isHitTestable = true
        object.x = 160
    end)
end
