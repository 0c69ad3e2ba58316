-- Labels whose text changes every frame, as scores and timers do: small
-- counters, a big label whose width changes every frame, a label in a
-- snapshot, one with a gradient fill, and counters removed half way.
display.setDefault("background", 0, 0, 0)

local counters = {}
for i = 1, 40 do
    local label = display.newText("0", 100 + ((i - 1) % 5) * 20, 60 + math.floor((i - 1) / 5) * 7,
        native.systemFont, 6)
    label.anchorX, label.anchorY = 0, 0
    counters[i] = label
end

-- White: "MMMM" on even frames, "MMM" on odd ones.
local big = display.newText("MMMM", 2, 2, native.systemFontBold, 30)
big.anchorX, big.anchorY = 0, 0

-- Green text drawn into a snapshot.
local snapshot = display.newSnapshot(90, 40)
snapshot.x, snapshot.y = 45, 70
local inner = display.newText("HH", 0, 0, native.systemFontBold, 30)
inner:setFillColor(0, 1, 0)
snapshot.group:insert(inner)

-- A red gradient fill is drawn through the text's mask.
local gradient = display.newText("II", 180, 20, native.systemFontBold, 30)
gradient.fill = { type = "gradient", color1 = { 1, 0, 0 }, color2 = { 1, 0, 0 } }

local memoryAtStart
Runtime:addEventListener("enterFrame", function(event)
    local frame = event.frame
    for i = 1, #counters do
        if counters[i] then counters[i].text = tostring(frame * i) end
    end
    big.text = frame % 2 == 0 and "MMMM" or "MMM"
    inner.text = frame % 2 == 0 and "HH" or "H"
    snapshot:invalidate()
    if frame == 2 then
        memoryAtStart = system.getInfo("textureMemoryUsed")
    elseif frame == 5 then
        for i = 21, 40 do
            counters[i]:removeSelf()
            counters[i] = nil
        end
    elseif frame == 8 then
        print("memory", system.getInfo("textureMemoryUsed") <= memoryAtStart)
        print("big", big.text, big.width > 60)
    end
end)
