-- Every widget but the search field in the holo dark theme, as a game puts them
-- on a screen: the screenshot is kept as expected_screenshot.png.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")
widget.setTheme("widget_theme_android_holo_dark")
display.setDefault("background", 0.1, 0.1, 0.1)
widget.newButton({ left = 10, top = 10, label = "Button" })
widget.newSwitch({ left = 160, top = 20, initialSwitchState = true })
widget.newSwitch({ left = 270, top = 20, style = "checkbox", initialSwitchState = true })
widget.newSlider({ left = 10, top = 90, width = 300, value = 40 })
widget.newSegmentedControl({ left = 10, top = 130, segments = { "One", "Two", "Three" }, segmentWidth = 90 })
widget.newStepper({ left = 10, top = 180 })
widget.newSpinner({ left = 150, top = 180 })
local progress = widget.newProgressView({ left = 10, top = 240, width = 300 })
progress:setProgress(0.6)
widget.newPickerWheel({ left = 0, top = 260, columns = { { labels = { "A", "B", "C", "D", "E" }, startIndex = 2, width = 140 },
    { labels = { "1", "2", "3" }, width = 140 } } })
widget.newTabBar({ left = 0, top = 430, width = 320,
    buttons = { { label = "One", selected = true }, { label = "Two" }, { label = "Three" } } })
print("gallery " .. widget.themeName)
