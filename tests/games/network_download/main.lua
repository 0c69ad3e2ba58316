-- Downloads a JSON file from the server given on the command line, decodes it
-- and prints a field; then a request that is refused.
local json = require("json")
local launchArgs = ...
local server = launchArgs.args[1]

local function finish()
    os.exit(0)
end

network.download(server .. "/json", "GET", function(event)
    if event.phase ~= "ended" then
        return
    end
    print("downloaded", event.status, event.isError, event.responseType, event.response.filename)
    local file = io.open(system.pathForFile("level.json", system.DocumentsDirectory), "r")
    local data = json.decode(file:read("*a"))
    file:close()
    print("name", data.name, "level", data.level)
    network.request("ftp://127.0.0.1/level.json", "GET", function(refused)
        print("refused", refused.phase, refused.isError, refused.status)
        finish()
    end)
end, "level.json")
