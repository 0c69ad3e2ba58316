-- Content units are screen pixels: effect results land on known pixels.
application = {
	content = {
		width = 320,
		height = 480,
		fps = 30,
	},
}
