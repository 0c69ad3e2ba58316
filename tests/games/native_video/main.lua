-- A video object plays the clip the test wrote into the documents folder,
-- starts over from its "ended" listener, seeks, and fails on files that are
-- no video; the full-screen player reports its end to its listener.
local function fmt(t)
    return string.format("%.3f", t)
end
local docs = system.DocumentsDirectory

local v = native.newVideo(160, 120, 160, 120)
print("before", v.totalTime, v.currentTime, v.isPaused, v.fillMode, v.isMuted, v.isToggleEnabled)
v.fillMode = "zoomStretch"
print("fillMode", v.fillMode)
v.fillMode = "cinema"
print("fillMode", v.fillMode)
v.fillMode = "zoomEven"
print("fillMode", v.fillMode)
v.isMuted = true
v.isToggleEnabled = true
print("flags", v.isMuted, v.isToggleEnabled)
print("methods", type(v.load), type(v.play), type(v.pause), type(v.seek))
print("zero size", native.newVideo(0, 0, 0, 10))
v.play()
v.play(42)

local garbage = io.open(system.pathForFile("garbage.mkv", docs), "wb")
garbage:write(string.rep("not a video ", 200))
garbage:close()

local steps = {}
local function nextStep()
    local step = table.remove(steps, 1)
    if step then
        timer.performWithDelay(1, step)
    end
end

local replayed = false
v:addEventListener("video", function(event)
    print("video", event.phase, event.target == v, fmt(v.totalTime), fmt(v.currentTime))
    if event.phase == "ready" then
        v:play()
    elseif event.phase == "ended" and not replayed then
        replayed = true
        v:play()
        print("replay", fmt(v.currentTime), v.isPaused)
    elseif event.phase == "ended" then
        nextStep()
    end
end)
v:load("clip.mkv", docs)
-- The same file again changes nothing.
v:load("clip.mkv", docs)

steps[#steps + 1] = function()
    v:seek("start")
    print("seek start", fmt(v.currentTime))
    v:seek(0.5)
    print("seek", fmt(v.currentTime))
    v:play()
    v:pause()
    print("paused", v.isPaused, fmt(v.currentTime))
    nextStep()
end

-- Another file in the same object: it is ready again, and plays to its end.
steps[#steps + 1] = function()
    v:load("long.mkv", docs)
    print("loaded another", fmt(v.totalTime), v.isMuted)
end

local function failing(name)
    return function()
        local f = native.newVideo(160, 360, 80, 60)
        f:addEventListener("video", function(event)
            print("other", name, event.phase)
            f:removeSelf()
            nextStep()
        end)
        f:load(name, docs)
        f:play()
    end
end
steps[#steps + 1] = failing("missing.mkv")
steps[#steps + 1] = failing("garbage.mkv")

-- A video removed while it plays says nothing more.
steps[#steps + 1] = function()
    local w = native.newVideo(160, 360, 80, 60)
    w:addEventListener("video", function(event)
        if event.phase == "ready" then
            w:play()
            timer.performWithDelay(200, function()
                w:removeSelf()
                print("removed while playing")
                nextStep()
            end)
        else
            print("never", event.phase)
        end
    end)
    w:load("clip.mkv", docs)
end

steps[#steps + 1] = function()
    local frames = 0
    local function count()
        frames = frames + 1
    end
    Runtime:addEventListener("enterFrame", count)
    media.playVideo("clip.mkv", docs, true, function(event)
        Runtime:removeEventListener("enterFrame", count)
        print("full screen", event.name, frames > 10)
        nextStep()
    end)
end

steps[#steps + 1] = function()
    media.playVideo("garbage.mkv", docs, false, function(event)
        print("full screen garbage", event.name)
        nextStep()
    end)
end

steps[#steps + 1] = function()
    media.selectVideo({
        mediaSource = media.PhotoLibrary,
        listener = function(event)
            print("picked", event.completed, event.duration, event.fileSize > 0)
            print("done")
        end,
    })
end
