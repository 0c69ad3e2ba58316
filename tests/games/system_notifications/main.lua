-- The deprecated system.scheduleNotification goes on to the notifications
-- plugin: without one it says so and answers nil; a failing plugin call is
-- reported, not lost.
local id = system.scheduleNotification(60, { alert = "hello" })
print("scheduled: " .. tostring(id))
package.preload["plugin.notifications"] = function()
	return { scheduleNotification = function(t, options) print("plugin got " .. t .. " " .. options.alert) error("no notification centre") end }
end
print("again: " .. tostring(system.scheduleNotification(30, { alert = "there" })))
