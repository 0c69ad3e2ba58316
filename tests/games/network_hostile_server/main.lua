-- Asks the server given on the command line for one hostile answer after
-- another and prints how each request ended. Frames are counted all along:
-- a request that takes many turns of the transfer must not hold them up.
local launchArgs = ...
local server = launchArgs.args[1]

local frames = 0
Runtime:addEventListener("enterFrame", function()
    frames = frames + 1
end)

local steps

local function run(index)
    local step = steps[index]
    if not step then
        os.exit(0)
    end
    local startFrame = frames
    network.request(server .. "/" .. step.path, "GET", function(event)
        if event.phase ~= "ended" then
            return
        end
        step.report(event)
        if step.slow then
            -- 64 MB at most 1 MB a turn of the transfer, and at most five
            -- turns a frame.
            print("frames went on", frames - startFrame >= 12)
        end
        run(index + 1)
    end, {debug = true})
end

local function failure(path)
    return function(event)
        print(path, event.status, event.isError, event.response)
    end
end

local function text(path)
    return function(event)
        print(path, event.status, event.isError, event.debug.charset, event.debug.charsetSource,
              event.responseType == "text" and event.response or "")
    end
end

steps = {
    {path = "endless", report = failure("endless"), slow = true},
    {path = "bomb", report = failure("bomb"), slow = true},
    {path = "many-headers", report = failure("many-headers")},
    {path = "big-headers", report = failure("big-headers")},
    {path = "xml-backtrack", report = function(event)
        print("xml-backtrack", event.status, event.isError, event.debug.charset, event.debug.charsetSource)
    end},
    {path = "latin1.xml", report = text("latin1.xml")},
}

run(1)
