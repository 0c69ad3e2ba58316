-- Ten text objects made and removed every frame. Every 1,000 frames it prints
-- the Lua heap, the texture memory and the resident set (after a full
-- collection when the first argument is "collect"), so a long run shows
-- whether the footprint stays flat:
--   kestro run bench/text_churn --headless --frames 20001 [-- collect]
local function residentMB()
    local file = io.open("/proc/self/statm", "r")
    if not file then return -1 end
    local _, resident = file:read("*n", "*n")
    file:close()
    return resident * 4096 / 1e6
end

local launchArgs = ...
local collect = launchArgs and launchArgs.args and launchArgs.args[1] == "collect"

local frame, labels = 0, {}
Runtime:addEventListener("enterFrame", function()
    frame = frame + 1
    for i = 1, 10 do
        if labels[i] then labels[i]:removeSelf() end
        labels[i] = display.newText(tostring(frame * 10 + i), (i - 1) * 30 + 15, 200,
            native.systemFont, 12 + i % 3)
    end
    if frame % 1000 == 0 or frame == 100 then
        if collect then collectgarbage("collect") end
        print(string.format("frame %d lua_kb %.0f texture_kb %.0f rss_mb %.1f", frame,
            collectgarbage("count"), system.getInfo("textureMemoryUsed") / 1024, residentMB()))
    end
end)
