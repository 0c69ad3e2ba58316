application = { content = { width = 120, height = 120, fps = 30 } }
