-- A landscape game whose content is the device's size in points.
application = {
    content = { scale = "adaptive" },
}
