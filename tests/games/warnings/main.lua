-- Every warning the engine gives a game begins "WARNING: ": one case a line
-- of the table, each told by the case's name printed before it.
local mesh = display.newMesh({ x = 50, y = 50, mode = "indexed", vertices = { 0, 0, 20, 0, 10, 20 },
    indices = { 1, 2, 3 }, uvs = { 0, 0, 1, 0, 0.5, 1 } })
local group = display.newGroup()
local snapshot = display.newSnapshot(40, 40)
local sheet = graphics.newImageSheet("tile.png", { width = 8, height = 8, numFrames = 2 })
local sprite = display.newSprite(sheet, { name = "run", start = 1, count = 2 })
local function effect(name, transform)
    graphics.defineEffect({ category = "filter", group = "warn", name = name, isTimeDependent = true,
        timeTransform = transform,
        fragment = "P_COLOR vec4 FragmentKernel(P_UV vec2 uv) { return texture2D(u_FillSampler0, uv); }" })
    display.newRect(10, 10, 4, 4).fill.effect = "filter.warn." .. name
end

local cases = {
    { "mesh vertex", function() mesh.path:getVertex(9) end },
    { "mesh uv", function() mesh.path:getUV(0) end },
    { "mesh vertices", function() mesh.path:update({ vertices = { 0, 0 } }) end },
    { "mesh uvs", function() mesh.path:update({ uvs = { 0, 0 } }) end },
    { "mesh indices", function() mesh.path:update({ indices = { 1 } }) end },
    { "group index", function() group:insert(5, display.newRect(0, 0, 4, 4)) end },
    { "offscreen owned", function() group:insert(snapshot.group) end },
    { "transform range", function() effect("range", { func = "modulo", range = -1 }) end },
    { "transform unknown", function() effect("unknown", { func = "wobble" }) end },
    { "transform type", function() effect("type", { func = "sine", amplitude = "high" }) end },
    { "text parameter", function() display.newText({ text = "a", fontSize = "big" }) end },
    { "status bar", function() display.setStatusBar("hidden") end },
    { "stage width", function() return display.stageWidth end },
    { "capture nil", function() display.capture(nil) end },
    { "sprite frame", function() sprite:setFrame(0) end },
    { "image frame", function() display.newImage(sheet, 7) end },
    { "missing image", function() display.newImage("nowhere.png") end },
    { "snapshot read-only", function() snapshot.group = display.newGroup() end },
    { "path base", function() system.pathForFile("a.txt", "documents") end },
    { "accelerometer", function() system.setAccelerometerInterval(1) end },
    { "open url", function() system.openURL(1) end },
    { "audio stop", function() audio.stop(0) end },
    { "physics body", function()
        local physics = require("physics")
        physics.start()
        physics.removeBody(display.newRect(0, 0, 4, 4))
    end },
    { "physics mks", function() require("physics").setMKS("colour", 1) end },
    { "text box listener", function() native.newTextBox(10, 10, 100, 40, function() end) end },
    { "timer", function()
        local t = timer.performWithDelay(1000, function() end)
        timer.cancel(t)
        timer.pause(t)
    end },
}
for _, case in ipairs(cases) do
    print("case " .. case[1])
    local ok, message = pcall(case[2])
    if not ok then
        print("raised " .. tostring(message))
    end
end
print("done")
