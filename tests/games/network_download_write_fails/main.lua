-- Downloads an endless body over a file of the documents folder and prints
-- how the request ended, what the file holds and whether a temporary file is
-- left beside it.
local lfs = require("lfs")
local launchArgs = ...
local server = launchArgs.args[1]

local target = system.pathForFile("endless.bin", system.DocumentsDirectory)
local file = io.open(target, "w")
file:write("old")
file:close()

network.download(server .. "/endless", "GET", function(event)
    if event.phase ~= "ended" then
        -- Each print is a call of the game's own between the transfer's
        -- turns.
        print(event.phase)
        return
    end
    print("ended", event.status, event.isError, event.response)
    local kept = io.open(target, "r")
    print("kept", kept:read("*a"))
    kept:close()
    local leftovers = 0
    for name in lfs.dir(system.pathForFile("", system.DocumentsDirectory)) do
        if name:find("^download%-") then
            leftovers = leftovers + 1
        end
    end
    print("leftovers", leftovers)
    os.exit(0)
end, {progress = true}, "endless.bin")
