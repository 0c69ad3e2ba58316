-- A landscape game's upright content, stretched over the screen.
application = {
    content = { width = 320, height = 480, scale = "zoomStretch" },
}
