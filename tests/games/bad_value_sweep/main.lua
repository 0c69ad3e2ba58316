-- Every function of the engine's Lua libraries and every method and property
-- of each display-object kind, called or set with bad values, with frames in
-- between: each gives a Lua error, a warning or a plain result; never a
-- sanitizer report, a crash or a PANIC.

Runtime:addEventListener("unhandledError", function() return true end)

local huge = string.rep("x", 65536)
local function noop() end

-- A removed object, and a live one that some calls take first.
local removed = display.newRect(0, 0, 10, 10)
removed:removeSelf()

local live
local function Live()
    if not live or not live.removeSelf or not live.parent then
        live = display.newRect(40, 40, 20, 20)
    end
    return live
end

local function BadValues(self)
    return {
        n = 17,
        nil, true, false, "", huge, 0 / 0, 1 / 0, -1 / 0, 2 ^ 31, -2 ^ 31, 2 ^ 53, -1,
        noop, coroutine.create(noop), {}, removed, self or removed,
    }
end

-- Display objects that a call returned are removed again.
local function Clean(ok, ...)
    for i = 1, select("#", ...) do
        local value = select(i, ...)
        if type(value) == "table" and rawget(value, "_proxy") then
            pcall(function() value:removeSelf() end)
        end
    end
end

local calls = 0
local function Try(f, ...)
    calls = calls + 1
    Clean(pcall(f, ...))
end

-- An options table with every common key set to v.
local optionKeys = {
    "text", "x", "y", "width", "height", "font", "fontSize", "align", "parent", "filename", "baseDir",
    "vertices", "mode", "radius", "time", "delay", "iterations", "onComplete", "transition", "params",
    "alpha", "xScale", "rotation", "tag", "numFrames", "frames", "sheetContentWidth", "type", "name",
    "start", "count", "loopCount", "color1", "color2", "direction", "isFullResolution", "level",
}
local function Options(v)
    local options = {}
    for _, key in ipairs(optionKeys) do
        options[key] = v
    end
    return options
end

-- The argument patterns each function is called with.
local function Sweep(f, self)
    local values = BadValues(self)
    for i = 1, values.n do
        local v = values[i]
        Try(f, Options(v))
        Try(f, Live(), Options(v))
        if self then
            Try(f, self, v)
            Try(f, self, v, v, v, v)
            Try(f, self, 10, 10, v, v)
        else
            Try(f, v)
            Try(f, v, v, v, v)
            Try(f, 10, 10, v, v)
            Try(f, 10, 10, 10, 10, v)
            Try(f, Live(), v)
        end
    end
end

-- Functions that end or suspend the run, or leave the machine: not swept.
local skipped = {
    ["native.requestExit"] = "ends the process",
    ["native.showAlert"] = "suspends the run until the alert is answered",
    ["system.openURL"] = "hands the text to the desktop",
}

local function SweepLibrary(name, library, asMethods)
    local names = {}
    for key, value in pairs(library) do
        if type(key) == "string" and type(value) == "function" and not skipped[name .. "." .. key] then
            names[#names + 1] = key
        end
    end
    table.sort(names)
    for _, key in ipairs(names) do
        Sweep(library[key], asMethods and library or nil)
    end
end

-- Display-object kinds, made fresh for every key.
local sheetFile = "sweep_sheet.png"
local sheetSource = display.newRect(100, 100, 32, 16)
display.save(sheetSource, { filename = sheetFile, baseDir = system.DocumentsDirectory, captureOffscreenArea = true })
sheetSource:removeSelf()
local sheet = graphics.newImageSheet(sheetFile, system.DocumentsDirectory, { width = 16, height = 16, numFrames = 2 })

local kinds = {
    group = function() return display.newGroup() end,
    container = function() return display.newContainer(40, 40) end,
    rect = function() return display.newRect(50, 50, 20, 20) end,
    roundedRect = function() return display.newRoundedRect(50, 50, 20, 20, 4) end,
    circle = function() return display.newCircle(50, 50, 10) end,
    polygon = function() return display.newPolygon(50, 50, { 0, 0, 20, 0, 10, 20 }) end,
    line = function() return display.newLine(0, 0, 20, 20, 40, 0) end,
    mesh = function() return display.newMesh({ x = 50, y = 50, vertices = { 0, 0, 20, 0, 10, 20 } }) end,
    text = function() return display.newText("text", 50, 50, native.systemFont, 12) end,
    embossedText = function() return display.newEmbossedText("text", 50, 50, native.systemFont, 12) end,
    snapshot = function() return display.newSnapshot(40, 40) end,
    image = function() return display.capture(Live()) end,
    sprite = function() return sheet and display.newSprite(sheet, { name = "all", start = 1, count = 2 }) end,
    emitter = function()
        return display.newEmitter({ maxParticles = 4, emitterType = 0, duration = -1, textureFileName = "particle.png" })
    end,
}

local keys = {
    -- every object
    "translate", "scale", "rotate", "getParent", "setReferencePoint", "localToContent", "contentToLocal",
    "isVisible", "isHitTestable", "alpha", "parent", "x", "y", "anchorX", "anchorY", "contentBounds",
    "toFront", "toBack", "setMask", "maskX", "maskY", "maskScaleX", "maskScaleY", "maskRotation",
    "isHitTestMasked", "xScale", "yScale", "rotation", "width", "height", "addEventListener",
    "removeEventListener", "dispatchEvent",
    -- groups
    "insert", "remove", "numChildren", "anchorChildren",
    -- shapes, lines, images
    "path", "fill", "stroke", "blendMode", "setFillColor", "setStrokeColor", "strokeWidth", "innerStrokeWidth",
    "setFillVertexColor", "setStrokeVertexColor", "setColor", "setStroke", "append", "anchorSegments",
    -- text
    "text", "size", "setText", "setSize", "setEmbossColor", "setTextColor",
    -- snapshots
    "group", "invalidate", "textureFilter", "textureWrapX", "textureWrapY", "clearColor", "canvas", "canvasMode",
    -- sprites
    "timeScale", "frame", "isPlaying", "sequence", "play", "pause", "setSequence", "setFrame", "useFrameForAnchors",
    -- emitters
    "gravityx", "speed", "maxParticles", "duration", "start", "stop", "state", "absolutePosition",
    -- last: it takes the object off the stage
    "removeSelf",
}

local partKeys
-- Keys of the tables objects hand out: paths, paints and their effects.
partKeys = {
    "x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4", "width", "height", "radius", "vertices", "x", "y",
    "scaleX", "scaleY", "rotation", "effect", "blendMode", "frame", "type", "filename", "baseDir",
}

local function SweepKey(make, key)
    local values = BadValues()
    for i = 1, values.n do
        local object = make()
        if not object then
            return
        end
        local v = values[i] == removed and object or values[i]
        local _, member = pcall(function() return object[key] end)
        if type(member) == "function" then
            Try(member, object, v)
            Try(member, object, v, v, v, v)
        else
            calls = calls + 1
            pcall(function() object[key] = v end)
            pcall(function() return object[key] end)
            -- The tables an object hands out: its path and paints.
            for _, part in ipairs({ "path", "fill", "stroke" }) do
                local ok, table = pcall(function() return object[part] end)
                if ok and type(table) == "table" then
                    pcall(function() table[key] = v end)
                    for _, partKey in ipairs(partKeys) do
                        pcall(function() table[partKey] = v end)
                        pcall(function() return table[partKey] end)
                    end
                end
            end
        end
        pcall(function() object:removeSelf() end)
    end
end

-- One step a frame, so that frames draw what each step left: the engine's
-- libraries, the object kinds, then the built-in modules that scripts
-- require.
local steps = {}

local function AddLibraryStep(name, library, asMethods)
    steps[#steps + 1] = function()
        SweepLibrary(name, library, asMethods)
        print("swept library " .. name)
    end
end

AddLibraryStep("display", display)
AddLibraryStep("graphics", graphics)
AddLibraryStep("system", system)
AddLibraryStep("native", native)
AddLibraryStep("timer", timer)
AddLibraryStep("transition", transition)
AddLibraryStep("easing", easing)
AddLibraryStep("Runtime", Runtime, true)

local kindNames = {}
for name in pairs(kinds) do
    kindNames[#kindNames + 1] = name
end
table.sort(kindNames)
for _, name in ipairs(kindNames) do
    steps[#steps + 1] = function()
        for _, key in ipairs(keys) do
            SweepKey(kinds[name], key)
        end
        print("swept object " .. name)
    end
end

-- The class helpers come last: bad values given to them as instances change
-- the classes other modules are made of (Lua errors from then on).
local function IsClassHelper(name)
    return name:match("^Kestro") ~= nil
end
-- Modules left out, each for a fault not mended yet.
local skippedModules = {}
local modules = {}
for name in pairs(package.preload) do
    -- LuaSocket waits by design (socket.sleep(2^53), connections), and
    -- LuaFileSystem and sqlite3 make the folders, links and database files
    -- their arguments name: not modules to call with arbitrary values here.
    local sideEffects = name:match("^socket") or name == "lfs" or name == "sqlite3"
    if not skippedModules[name] and not sideEffects then
        modules[#modules + 1] = name
    end
end
table.sort(modules, function(a, b)
    if IsClassHelper(a) ~= IsClassHelper(b) then
        return IsClassHelper(b)
    end
    return a < b
end)
for _, name in ipairs(modules) do
    local ok, module = pcall(require, name)
    if ok and type(module) == "table" then
        AddLibraryStep(name, module)
    end
end

local step = 0
local function OnFrame()
    step = step + 1
    local run = steps[step]
    if run then
        local ok, message = pcall(run)
        if not ok then
            print("step " .. step .. " failed: " .. tostring(message))
        end
    elseif step == #steps + 1 then
        pcall(transition.cancel)
        pcall(timer.cancelAll)
        print("sweep done")
    end
end
Runtime:addEventListener("enterFrame", OnFrame)
