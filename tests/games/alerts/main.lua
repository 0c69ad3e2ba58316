-- Native alerts answered by the headless host (run with --alert-button 2):
-- the listener hears the pressed button; a second alert while one is open
-- shows nothing; a cancelled alert reports "cancelled". The rest of the
-- native library answers as a desktop without mail or messages can, and the
-- device gives identifiers stable for the game on this machine.
local step = 0

local function listener(name)
	return function(event)
		print(string.format("%s: %s index %d action %s", name, event.name, event.index, event.action))
	end
end

local first = native.showAlert("Save", "Keep your progress?", { "No", "Yes", "Later" }, listener("first"))
print("first alert: " .. type(first))
local second = native.showAlert("Busy", "Shown while another is open", { "OK" }, listener("second"))
native.cancelAlert(second)
print("second alert ignored")

Runtime:addEventListener("enterFrame", function()
	step = step + 1
	if step == 3 then
		-- Six labels: five buttons.
		local third = native.showAlert("Many", "Six labels", { "1", "2", "3", "4", "5", "6" }, {
			completion = function(self, event) print("third: " .. event.action .. " " .. event.index) end,
		})
		native.cancelAlert(third, 3)
		native.cancelAlert(third, 1)
	elseif step == 4 then
		native.showAlert("Bare", "No buttons or listener")
		print("bare alert shown")
	end
end)

native.setActivityIndicator(true)
native.setActivityIndicator(false)
print("mail popup: " .. tostring(native.canShowPopup("mail")) .. " " .. tostring(native.showPopup("mail", { to = "a@b.c" })))
print("store popup: " .. tostring(native.canShowPopup("appStore")) .. " " .. tostring(native.showPopup("appStore", {})))
print("bad popup: " .. tostring(native.showPopup(42)))
print("fonts: " .. tostring(#native.getFontNames() > 0))
native.setKeyboardFocus(nil)
print("focus ok: " .. tostring(not pcall(native.setKeyboardFocus, 5)))
print("property: " .. tostring(native.getProperty("applicationIconBadgeNumber")))
local ok = pcall(native.setProperty, 1, 2)
print("property key checked: " .. tostring(not ok))
print("unexpected: " .. tostring(native.showAlert("title only")))

-- The device: an identifier stable for this game on this machine.
local id = system.getInfo("deviceID")
print("deviceID: " .. #id .. " " .. tostring(id:match("^%x+$") ~= nil) .. " " .. tostring(id == system.getInfo("deviceID")))
print("vendor id: " .. tostring(system.getInfo("iosIdentifierForVendor"):match("^%x+%-%x+%-4%x+%-%x+%-%x+$") ~= nil))
system.vibrate("impact", "rigid")
print("vibrated")
