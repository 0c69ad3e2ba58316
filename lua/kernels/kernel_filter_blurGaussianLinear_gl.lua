-- filter.blurGaussianLinear: the Gaussian blur from five linearly filtered
-- taps per axis.
return {
	language = "glsl",
	category = "filter",
	name = "blurGaussianLinear",
	graph = {
		nodes = {
			horizontal = { effect = "filter.blurLinearHorizontal", input1 = "paint1" },
			vertical = { effect = "filter.blurLinearVertical", input1 = "horizontal" },
		},
		output = "vertical",
	},
}
