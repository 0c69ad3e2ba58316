-- State set from the script on radio buttons and a tab bar: switching a
-- radio button off leaves the one that is on, and setSelected with
-- invokeListener calls the listener of the tab selected at creation too.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local radios = display.newGroup()
for i = 1, 3 do
    radios:insert(widget.newSwitch({ style = "radio", id = "radio" .. i, left = 20 + (i - 1) * 50, top = 40,
        initialSwitchState = i == 1 }))
end
local function states()
    return tostring(radios[1].isOn) .. " " .. tostring(radios[2].isOn) .. " " .. tostring(radios[3].isOn)
end
radios[2]:setState({ isOn = false })
print("radio 2 off: " .. states())
radios[3]:setState({ isOn = true })
print("radio 3 on: " .. states())
radios[3]:setState({ isOn = false })
print("radio 3 off: " .. states())

local tabBar = widget.newTabBar({ left = 0, top = 430, width = 320,
    buttons = {
        { id = "first", label = "First", selected = true, onPress = function(event) print("tab first " .. event.phase) end },
        { id = "second", label = "Second", onPress = function(event) print("tab second " .. event.phase) end },
    } })
tabBar:setSelected(1, true)
tabBar:setSelected(2)
tabBar:setSelected(1, true)
