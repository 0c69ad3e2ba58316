-- A tab bar of three tabs: touching a tab selects it and calls its onPress;
-- touching the selected tab again does not; setSelected from the script.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local function pressed(event)
    print("tab " .. event.target.id .. " " .. event.phase)
end
local tabBar = widget.newTabBar({ left = 0, top = 430, width = 320,
    buttons = {
        { id = "first", label = "First", onPress = pressed, selected = true },
        { id = "second", label = "Second", onPress = pressed },
        { id = "third", label = "Third", onPress = pressed },
    } })
local tabs = tabBar._view._tabs
print(string.format("tabs at %d %d %d", tabs[1].x, tabs[2].x, tabs[3].x))
tabBar:setSelected(5)
timer.performWithDelay(300, function()
    tabBar:setSelected(3, true)
    print("selected third " .. tostring(tabs[3]._isPressed))
end)
