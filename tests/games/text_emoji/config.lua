application = {
	content = { width = 320, height = 240 },
}
