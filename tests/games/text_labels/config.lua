application = { content = { width = 200, height = 120, fps = 30 } }
