-- Picks a photo in the window's chooser and shows it at its own size with
-- its top left corner at (20, 20); a touch then opens the chooser again,
-- and a cancel there fills the screen with yellow.
display.setDefault("background", 0.1, 0.6, 0.2)

local function cancelled(event)
    print("cancelled", event.name, event.completed, event.target)
    local cover = display.newRect(160, 120, 320, 240)
    cover:setFillColor(1, 1, 0)
end

-- A whole touch: the end of the touch that picked may still come here.
local began = false
local function again(event)
    if event.phase == "began" then
        began = true
    elseif event.phase == "ended" and began then
        Runtime:removeEventListener("touch", again)
        media.selectPhoto({ listener = cancelled })
    end
    return true
end

media.selectPhoto({
    mediaSource = media.PhotoLibrary,
    listener = function(event)
        local photo = event.target
        print("photo", event.name, event.completed, photo.width, photo.height)
        photo.anchorX, photo.anchorY = 0, 0
        photo.x, photo.y = 20, 20
        Runtime:addEventListener("touch", again)
    end,
})
