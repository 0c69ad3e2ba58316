-- A text field focused from Lua, typed into by the host, edited with the
-- delete key and submitted with return; a secure field; a multi-line text
-- box with a placeholder; removal of a focused field.
local function say(...)
	local words = {}
	for i = 1, select("#", ...) do
		words[i] = tostring((select(i, ...)))
	end
	print(table.concat(words, " "))
end

local function show(label, event)
	if event.phase == "editing" then
		print(string.format("%s: editing start %d deleted %d new '%s' old '%s' text '%s'", label,
			event.startPosition, event.numDeleted, event.newCharacters, event.oldText, event.text))
	else
		print(string.format("%s: %s text '%s' target %s", label, event.phase, event.target.text,
			tostring(event.target == _G[label])))
	end
end

field = native.newTextField(160, 60, 200, 40)
say("field:", field.x, field.y, field.width, field.height, "text '" .. field.text .. "'")
say("field keys:", field.inputType, field.isSecure, field.align, field.isFontSizeScaled, field.hasBackground)
field.placeholder = "Your name"
field.inputType = "email"
say("inputType:", field.inputType, "placeholder:", field.placeholder)
field:addEventListener("userInput", function(event) show("field", event) end)
say("no field for width 0:", native.newTextField(10, 10, 0, 20) == nil)
say("box size error:", (select(2, pcall(native.newTextBox, 10, 10, 20, 0))))

box = native.newTextBox(160, 200, 200, 100)
box.placeholder = "Name"
say("box: text '" .. box.text .. "' editable", box.isEditable, "placeholder", box.placeholder)
box:addEventListener("userInput", function(event) show("box", event) end)

legacy = native.newTextField(160, 440, 100, 30, function(event) say("legacy:", event.phase) end)
legacyBox = native.newTextBox(160, 400, 100, 30, function(event) say("legacy box:", event.phase) end)
legacyBox.isEditable = true
native.setKeyboardFocus(legacyBox)
native.setKeyboardFocus(legacy)
native.setKeyboardFocus(nil)

secret = native.newTextField(160, 320, 200, 40)
secret.isSecure = true
secret:addEventListener("userInput", function(event)
	if event.phase == "ended" then
		say("secret length:", #event.target.text)
	end
end)

field.text = "abcdef"
field:setSelection(5, 2)
say("selection:", field:getSelection())
field:setSelection(10, 20)
say("selection:", field:getSelection())
field.text = ""

native.setKeyboardFocus(field)

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if frame == 10 then
		say("field now: '" .. field.text .. "'")
		-- The box is read-only until made editable.
		native.setKeyboardFocus(box)
		box.isEditable = true
		native.setKeyboardFocus(box)
	elseif frame == 20 then
		say("box text: '" .. box.text:gsub("\n", "|") .. "'")
		native.setKeyboardFocus(secret)
	elseif frame == 24 then
		native.setKeyboardFocus(nil)
		secret:removeSelf()
		secret = nil
		native.setKeyboardFocus(field)
	elseif frame == 26 then
		field:removeSelf()
		say("removed while focused")
		collectgarbage()
	end
end)
