-- Texts wider than their one-line fields: a field never wraps, shows the
-- start of its text without focus and, while typed into at its end, keeps
-- the caret and the typed text in view. Full blocks ink the whole line, so
-- the screenshot tells which rows and columns the text covers.
display.setDefault("background", 1, 1, 1)

local block = "\226\150\136"
local font = native.newFont(native.systemFont, 16)

-- Left alone: ten blocks, then spaces far past its right edge.
local idle = native.newTextField(160, 80, 280, 40)
idle.font = font
idle.text = block:rep(10) .. (" "):rep(60)

-- Focused: the same text, then blocks typed at its end.
local typed = native.newTextField(160, 200, 280, 40)
typed.font = font
typed.text = block:rep(10) .. (" "):rep(60)
typed:addEventListener("userInput", function(event)
	if event.phase == "editing" then
		print("typed", event.newCharacters == block:rep(3), #event.text == #typed.text)
	end
end)
native.setKeyboardFocus(typed)

-- A text box keeps wrapping its lines.
local box = native.newTextBox(160, 330, 280, 80)
box.font = font
box.text = block:rep(60)
