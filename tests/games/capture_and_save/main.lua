-- Captures: of an object, of screen bounds, a saved PNG file, and a sampled
-- colour. The copies are moved away from what they copy so the screenshot
-- shows both.
display.setDefault("background", 0, 0, 0)

local red = display.newRect(20, 20, 20, 20)
red:setFillColor(1, 0, 0)
local green = display.newRect(60, 20, 20, 20)
green:setFillColor(0, 1, 0)

local function report(name, object)
    if not object then
        print(name .. " nil")
        return
    end
    print(string.format("%s %d %d", name, math.floor(object.contentWidth + 0.5), math.floor(object.contentHeight + 0.5)))
end

Runtime:addEventListener("enterFrame", function(event)
    if event.frame ~= 1 then
        return
    end
    -- A copy of the red square, placed below it.
    local copy = display.capture(red)
    report("capture", copy)
    if copy then
        copy.x, copy.y = 20, 60
    end

    -- A copy of the area of the green square, placed below it.
    local area = display.captureBounds({ xMin = 50, yMin = 10, xMax = 70, yMax = 30 })
    report("captureBounds", area)
    if area then
        area.x, area.y = 60, 60
    end

    -- The green square saved as a PNG file in the documents folder.
    display.save(green, { filename = "green.png", baseDir = system.DocumentsDirectory })
    local path = system.pathForFile("green.png", system.DocumentsDirectory)
    local file = io.open(path, "rb")
    if file then
        local bytes = file:read("*a")
        file:close()
        print("saved png", bytes:sub(2, 4), #bytes > 50)
    else
        print("saved png missing")
    end
    local reloaded = display.newImage("green.png", system.DocumentsDirectory)
    if reloaded then
        reloaded.x, reloaded.y = 100, 100
        report("reloaded", reloaded)
    end

    -- The colour under a point of the screen.
    display.colorSample(20, 20, function(sample)
        print(string.format("sample %.2f %.2f %.2f %.2f", sample.r, sample.g, sample.b, sample.a))
    end)
end)
