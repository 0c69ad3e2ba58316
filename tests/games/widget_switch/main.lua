-- Radio buttons (one on per group), a checkbox toggled on "began", and the
-- ios7 on/off switch toggled by a tap, all through the view's touches.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local radios = display.newGroup()
local function report(event)
    local s = event.target
    print(s.id .. " " .. event.phase .. " " .. tostring(s.isOn))
end
for i = 1, 3 do
    local radio = widget.newSwitch({ style = "radio", id = "radio" .. i, left = 20 + (i - 1) * 50, top = 40,
        initialSwitchState = i == 1, onPress = report })
    radios:insert(radio)
end
local checkbox = widget.newSwitch({ style = "checkbox", id = "checkbox", left = 20, top = 120, onPress = report })
local onOff = widget.newSwitch({ id = "onOff", left = 20, top = 200, onRelease = report })
print("sizes " .. radios[1].contentWidth .. " " .. checkbox.contentWidth)
onOff:setState({ isOn = true, onComplete = function(event) print("setState " .. event.phase .. " " .. tostring(event.target.isOn)) end })
onOff:setState({ isOn = false })
local ok, message = pcall(onOff.setState, onOff, {})
print("no isOn " .. tostring(message:find("isOn (true/false) expected", 1, true) ~= nil))
timer.performWithDelay(1500, function()
    print(string.format("radios %s %s %s", tostring(radios[1].isOn), tostring(radios[2].isOn), tostring(radios[3].isOn)))
end)
