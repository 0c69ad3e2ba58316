-- Images from several folders are made and removed all the time: in every
-- frame, from a timer, at the ends of transitions and at every touch, as
-- fills and image sheets too, while a sound loops. Every picture exists, so
-- every lookup must find it; a miss is printed.
--
-- kestro run image_churn [--frames N] [-- FRAMES]: reports after FRAMES
-- frames; without, reports every 300 frames until closed.
local launch = ...
local args = (launch and launch.args) or {}
local stopAfter = tonumber(args[1]) or 0

local folders = { "images", "images/cars", "ui", "deep/a/b" }
local made, missing = 0, 0
local live = {}
local seed = 7
local function random(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return math.floor(seed / 65536) % n + 1
end
local function pictureName()
    return folders[random(#folders)] .. "/pic" .. (random(3) - 1) .. ".png"
end

local function make(how, x, y)
    local file = pictureName()
    x, y = x or random(300), y or random(460)
    local kind = random(4)
    local object
    if kind == 1 then
        object = display.newImage(file, x, y)
    elseif kind == 2 then
        object = display.newImageRect(file, 16, 16)
    elseif kind == 3 then
        object = display.newRect(x, y, 12, 12)
        object.fill = { type = "image", filename = file }
        if object.fill == nil then
            object:removeSelf()
            object = nil
        end
    else
        local sheet = graphics.newImageSheet(file, { width = 4, height = 4, numFrames = 4 })
        object = sheet and display.newImage(sheet, random(4))
    end
    if not object then
        missing = missing + 1
        print("missing (" .. how .. "): " .. file)
        return nil
    end
    object.x, object.y = x, y
    made = made + 1
    return object
end

local function keep(object)
    if object then
        live[#live + 1] = object
    end
end

local function trim(count)
    while #live > count do
        display.remove(table.remove(live, 1))
    end
end

local function report(why)
    print(why .. ": made " .. (made > 0 and "some" or "none") .. ", missing " .. missing)
end

local composer = require("composer")
local scenes = { "scene_a", "scene_b" }
local sceneIndex = 1
composer.gotoScene(scenes[sceneIndex])

-- A looping stream, and a sound loaded and played at every tap, as a menu's
-- click.
local stream = audio.loadStream("tone.wav")
if stream then
    audio.play(stream, { loops = -1 })
end
local function click()
    local sound = audio.loadSound("tone.wav")
    if sound then
        audio.play(sound, { onComplete = function() audio.dispose(sound) end })
    end
end

-- The menu's tap: a click and the next scene, its old one removed.
local function nextScene()
    click()
    local old = scenes[sceneIndex]
    sceneIndex = 3 - sceneIndex
    composer.gotoScene(scenes[sceneIndex], { effect = "fade", time = 100 + random(200) })
    composer.removeScene(old, true)
end

timer.performWithDelay(1, function()
    keep(make("timer"))
    trim(60)
end, 0)

local frame = 0
Runtime:addEventListener("enterFrame", function()
    frame = frame + 1
    if stopAfter > 0 and frame > stopAfter then
        return
    end
    for _ = 1, 3 do
        keep(make("frame"))
    end
    local moving = make("transition")
    if moving then
        transition.to(moving, {
            time = 30 + random(60),
            x = random(300),
            alpha = 0.2,
            onComplete = function(object)
                display.remove(object)
                keep(make("transition end"))
            end,
        })
    end
    trim(80)
    if stopAfter > 0 and frame == stopAfter then
        report("done")
        trim(0)
    elseif stopAfter == 0 and frame % 300 == 0 then
        report("frame " .. frame)
    end
end)

Runtime:addEventListener("touch", function(event)
    keep(make("touch " .. event.phase, event.x, event.y))
    if event.phase == "ended" then
        trim(20)
        nextScene()
    end
    return true
end)

Runtime:addEventListener("key", function(event)
    keep(make("key"))
    if event.phase == "down" then
        nextScene()
    end
    return false
end)

Runtime:addEventListener("system", function(event)
    if event.type == "applicationExit" then
        report("exit")
    end
end)
