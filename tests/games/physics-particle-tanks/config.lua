application = {
	content = {
		width = 500,
		height = 300,
		fps = 30,
	},
}
