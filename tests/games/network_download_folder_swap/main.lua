-- Starts a download to "level/data.json" of the documents folder; before the
-- first byte arrives the folder moves away and a link to a folder outside the
-- game's folders takes its place. Prints how the download ended and how many
-- files the outside folder then holds.
local lfs = require("lfs")
local launchArgs = ...
local server = launchArgs.args[1]

local documents = system.pathForFile("", system.DocumentsDirectory)
local outside = documents .. "/../../outside"
lfs.mkdir(outside)
lfs.mkdir(documents .. "/level")

network.download(server .. "/json", "GET", function(event)
    if event.phase ~= "ended" then
        return
    end
    print("ended", event.status, event.isError, event.response)
    local count = 0
    for name in lfs.dir(outside) do
        if name ~= "." and name ~= ".." then
            count = count + 1
        end
    end
    print("outside", count)
    os.exit(0)
end, "level/data.json")

os.rename(documents .. "/level", documents .. "/level-moved")
print("linked", lfs.link(outside, documents .. "/level", true) == true)
