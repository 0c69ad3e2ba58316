-- The usual phone content on the default device (828 x 1792 pixels, 414 x
-- 896 points): content units per pixel, and the "@2x" art.
application = {
	content = {
		width = 320,
		height = 480,
		scale = "letterbox",
		imageSuffix = { ["@2x"] = 1.5, ["@4x"] = 3.0 },
	},
}
