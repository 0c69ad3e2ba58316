-- Half the screen's size in content units, so "@2x" files are picked.
application = {
	content = {
		width = 160,
		height = 240,
		scale = "letterbox",
		fps = 30,
		imageSuffix = { ["@2x"] = 1.5 },
	},
}
