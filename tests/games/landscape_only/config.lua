-- The landscape game as authors write it: an upright content size that the
-- engine turns, letterboxed.
application = {
    content = { width = 320, height = 480, scale = "letterbox" },
}
