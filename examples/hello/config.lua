-- Configuration of the example game.
application = {
	content = {
		width = 320,
		height = 480,
		scale = "letterbox",
		fps = 60,
		exitOnError = true,
	},
}
