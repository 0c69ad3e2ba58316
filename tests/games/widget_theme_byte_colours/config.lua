application = { content = { width = 320, height = 480, graphicsCompatibility = 1 } }
