-- Local notifications fire on the host's clock as "notification" events with
-- their custom data; push registration answers with a device token; reading
-- the game's configuration leaves the game's own globals alone.
local notifications = require("plugin.notifications.v2")

Runtime:addEventListener("notification", function(event)
	if event.type == "local" then
		local t = system.getTimer()
		print("notification", event.type, event.applicationState, event.alert, event.title, event.badge,
			event.custom and event.custom.level, event.custom and event.custom.name, t >= 2000 and t < 2200)
		print("badge", native.getProperty("applicationIconBadgeNumber"))
	else
		print("registration", event.type, event.applicationState, #event.token, event.token == notifications.getDeviceToken())
	end
end)

print("enabled before", notifications.areNotificationsEnabled())
print("token before", notifications.getDeviceToken())
notifications.getDeviceToken(1)

local id = notifications.scheduleNotification(2, {
	alert = { title = "Level ready", body = "Come back" }, badge = 3, custom = { level = 7, name = "forest" } })
print("id", type(id), getmetatable(id) ~= nil)
local never = notifications.scheduleNotification(1, { alert = "never" })
notifications.cancelNotification(never)
print("after schedule", notifications.areNotificationsEnabled())

print("bad time", pcall(notifications.scheduleNotification, "soon"))
print("three", notifications.scheduleNotification(1, {}, 3))
notifications.cancelNotification(1, 2)

application = { mine = true }
notifications.registerForPushNotifications()
print("application kept", application and application.mine, package.loaded.config)
notifications.registerForPushNotifications({ colour = "red" })
notifications.subscribe("news")
notifications.unsubscribe(5)

local later = notifications.scheduleNotification(10, { alert = "later" })
timer.performWithDelay(2500, function()
	notifications.cancelNotification()
	print("cleared badge", native.getProperty("applicationIconBadgeNumber"))
end)
