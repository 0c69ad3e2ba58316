-- A landscape game's upright content, zoomed evenly to cover the screen.
application = {
    content = { width = 320, height = 480, scale = "zoomEven" },
}
