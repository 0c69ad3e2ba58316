application = {
	content = {
		width = 320,
		height = 480,
		scale = "letterbox",
		fps = 30,
	},
}
