application = { content = { width = 32, height = 32 } }
