-- A landscape game that gives no content size: one content unit a pixel.
application = {
    content = { scale = "none" },
}
