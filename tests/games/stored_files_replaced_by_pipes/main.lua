-- The game's preferences and its cloud key-value store have been replaced
-- by named pipes that nothing ever writes: both read as empty stores, at
-- once, and the next save replaces the pipe with a store again.
local iCloud = require "plugin.iCloud"

print("level at start", system.getPreference("app", "level", "number"))
print("set", system.setPreferences("app", { level = 7 }))
print("level", system.getPreference("app", "level", "number"))

print("score at start", iCloud.get("score"))
iCloud.set("score", 42)
print("score", iCloud.get("score"))
