application = { showRuntimeErrors = true, content = { width = 64, height = 64 } }
