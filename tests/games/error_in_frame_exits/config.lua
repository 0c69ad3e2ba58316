application = { content = { exitOnError = true } }
