-- A search field: its native text field shows the placeholder, typing one
-- character shows the cancel button, deleting it hides the button again;
-- moving the widget moves the text field in the next frame.
display.setDefault("background", 1, 1, 1)
local widget = require("widget")

local search
search = widget.newSearchField({ left = 20, top = 100, placeholder = "Search",
    listener = function(event)
        print("input " .. event.phase .. " '" .. tostring(event.target.text) .. "' cancel "
            .. tostring(search._cancelButton.isVisible))
    end })
local field = search._textField
print("placeholder " .. field.placeholder .. " editable " .. tostring(field.isEditable))
local x0 = field.x
native.setKeyboardFocus(field)
timer.performWithDelay(500, function()
    search.x = search.x + 30
    timer.performWithDelay(100, function()
        print("moved by " .. (field.x - x0))
        search:removeSelf()
        print("removed " .. tostring(search._textField == nil))
    end)
end)
