-- The application's folders and its preferences, as a game uses them.

-- Each writable folder gives a path to a file that can be written and read
-- back; the folders are apart from each other.
local folders = {
    { "documents", system.DocumentsDirectory },
    { "temporary", system.TemporaryDirectory },
    { "caches", system.CachesDirectory },
    { "support", system.ApplicationSupportDirectory },
}
local seen = {}
for _, entry in ipairs(folders) do
    local name, base = entry[1], entry[2]
    local path = system.pathForFile("note.txt", base)
    local file = path and io.open(path, "w")
    if file then
        file:write(name)
        file:close()
        local reread = io.open(path, "r")
        local text = reread:read("*a")
        reread:close()
        local folder = path:match("^(.*)/note.txt$")
        print(name, text, seen[folder] == nil)
        seen[folder] = true
    else
        print(name, "cannot write", path)
    end
end

-- A resource file exists only if the game ships it (scripts are compiled
-- into the bundle's archive); no name gives the folder.
local shipped = system.pathForFile("level.txt", system.ResourceDirectory)
local shippedFile = shipped and io.open(shipped, "r")
print("resource file", shippedFile and shippedFile:read("*l"))
if shippedFile then shippedFile:close() end
print("resource script", system.pathForFile("main.lua", system.ResourceDirectory))
print("resource missing", system.pathForFile("missing.txt", system.ResourceDirectory))
print("resource folder", type(system.pathForFile(nil, system.ResourceDirectory)))
-- The default folder of pathForFile is the resource folder.
print("default", system.pathForFile("level.txt") == shipped)

-- Preferences keep their types and can be deleted.
print("set", system.setPreferences("app", { level = 7, name = "kestro", sound = true, ratio = 0.25 }))
print("level", system.getPreference("app", "level", "number"))
print("name", system.getPreference("app", "name", "string"))
print("sound", system.getPreference("app", "sound", "boolean"))
print("ratio", system.getPreference("app", "ratio", "number"))
print("unknown", system.getPreference("app", "unknown", "string"))
print("delete", system.deletePreferences("app", { "level" }))
print("after delete", system.getPreference("app", "level", "number"), system.getPreference("app", "name"))
-- The locale is a read-only category.
print("locale readable", type(system.getPreference("locale", "language")))
print("locale write", system.setPreferences("locale", { language = "xx" }))
print("timer", system.getTimer() >= 0)
