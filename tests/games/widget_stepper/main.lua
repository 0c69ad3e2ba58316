-- A stepper's plus held down: one step at once, then repeats after 1 s,
-- every second until the fifth repeat, then every 500 ms; then the finger
-- slides onto minus. The stepper at its maximum reports maxLimit.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local start
local stepper = widget.newStepper({ left = 100, top = 100, initialValue = 0, maximumValue = 20,
    onPress = function(event)
        start = start or system.getTimer()
        print(string.format("%s %d at %d", event.phase, event.value, math.floor((system.getTimer() - start) / 100 + 0.5) * 100))
    end })
print("stepper " .. stepper.contentWidth .. "x" .. stepper.contentHeight .. " " .. stepper:getValue())

local limited = widget.newStepper({ left = 100, top = 300, initialValue = 5, maximumValue = 5,
    onPress = function(event) print("limited " .. event.phase .. " " .. event.value) end })
local removed = widget.newStepper({ left = 100, top = 400 })
