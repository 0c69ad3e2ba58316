-- The configuration many games ship: the content's short side follows the
-- device's aspect, read from its pixels held upright, so a landscape game
-- gets 480 x 320 content on a 320 x 480 device.
local aspectRatio = display.pixelHeight / display.pixelWidth
print("config pixels " .. display.pixelWidth .. "x" .. display.pixelHeight)
application = {
    content = {
        width = aspectRatio > 1.5 and 320 or math.ceil(480 / aspectRatio),
        height = aspectRatio < 1.5 and 480 or math.ceil(320 * aspectRatio),
        scale = "letterBox",
    },
}
