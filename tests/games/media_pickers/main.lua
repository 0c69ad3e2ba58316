-- The photo and video pickers of a headless run answer with the files the
-- run was given (--pick), in order, then as cancelled.
display.setDefault("background", 0, 0, 0)

print("library", media.hasSource(media.PhotoLibrary))
print("album", media.hasSource(media.SavedPhotosAlbum))
print("camera", media.hasSource(media.Camera))

-- No camera: the session ends without an event.
media.capturePhoto({ listener = function() print("never") end })
media.captureVideo({ preferredQuality = "ultra", listener = function() print("never") end })

media.save("nothing-here.png", system.DocumentsDirectory)
media.playVideo("nothing-here.webm")

local steps = {}

local function cancelled(event)
    print("cancelled", event.name, event.completed, event.target)
end

local function pickedVideo(event)
    print("video", event.name, event.completed, event.url:match("^file://.*/clip%.webm$") ~= nil,
        event.fileSize, event.duration)
    media.selectPhoto({ listener = cancelled })
end

local function savedCopy(event)
    print("saved", event.name, event.completed, event.target)
    local copy = display.newImage("copy.JPG", system.DocumentsDirectory, 260, 60)
    print("copy", copy and copy.width, copy and copy.height)
    -- A picked photo the album keeps.
    media.save("copy.JPG", system.DocumentsDirectory)
    local album = system.pathForFile("", system.DocumentsDirectory) .. "/../Saved Photos/Photo 0001.png"
    local file = io.open(album, "rb")
    print("album photo", file ~= nil)
    if file then file:close() end
    media.selectVideo({ mediaSource = media.PhotoLibrary, listener = pickedVideo })
end

media.selectPhoto({
    mediaSource = media.PhotoLibrary,
    listener = function(event)
        local photo = event.target
        print("photo", event.name, event.completed, photo.width, photo.height, photo.parent == display.getCurrentStage())
        photo.x, photo.y = 60, 60
        media.selectPhoto({
            destination = { filename = "copy.JPG", baseDir = system.DocumentsDirectory },
            listener = savedCopy,
        })
    end,
})
print("asked")
