-- filter.blurGaussian: a separable Gaussian blur, one pass per axis.
return {
	language = "glsl",
	category = "filter",
	name = "blurGaussian",
	graph = {
		nodes = {
			horizontal = { effect = "filter.blurHorizontal", input1 = "paint1" },
			vertical = { effect = "filter.blurVertical", input1 = "horizontal" },
		},
		output = "vertical",
	},
}
