-- The cloud key-value store: values set in one run are there in the next
-- (run twice with the same --data folder).
local iCloud = require "plugin.iCloud"

local events = 0
iCloud.setKVSListener(function(event)
    events = events + 1
end)

print("score at start", iCloud.get("score"))
local saved = iCloud.get("profile")
print("profile at start", saved and saved.level, saved and saved.tags[2])
iCloud.set("score", 42)
iCloud.set("name", "kestro")
iCloud.set("profile", {level = 3, tags = {"a", "b"}, nested = {deep = "yes"}})
iCloud.set("flag", true)
iCloud.set(7, "seven")
print("flag", iCloud.get("flag"))
print("score", iCloud.get("score"))
local profile = iCloud.get("profile")
print("profile", profile.level, profile.tags[1], profile.tags[2], profile.nested.deep)
iCloud.set("gone", "soon")
iCloud.delete("gone")
print("gone", iCloud.get("gone"))
print("missing", iCloud.get("missing"))
local all = iCloud.table()
print("table", all.score, all.name, all.gone)
print("token", type(iCloud.identityToken()), iCloud.identityToken() == iCloud.identityToken())
print("synchronize", iCloud.synchronize())
-- A store too large to read back is not saved; it saves again once it fits.
iCloud.set("huge", string.rep("x", 8 * 1024 * 1024))
print("synchronize too large", iCloud.synchronize())
iCloud.delete("huge")
print("synchronize again", iCloud.synchronize())

timer.performWithDelay(50, function()
    print("events", events)
end)
