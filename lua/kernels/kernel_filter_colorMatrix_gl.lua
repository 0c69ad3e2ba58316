-- filter.colorMatrix: each output channel is the texel dotted with one matrix column, plus a bias.
return {
	language = "glsl",
	category = "filter",
	name = "colorMatrix",
	uniformData = {
		{ name = "coefficients", type = "mat4", default = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, min = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, max = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, index = 0 },
		{ name = "bias", type = "vec4", default = { 0, 0, 0, 0 }, min = { -1, -1, -1, -1 }, max = { 1, 1, 1, 1 }, index = 1 },
	},

	fragment = [==[
uniform P_COLOR mat4 u_UserData0;
uniform P_COLOR vec4 u_UserData1;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	// A row vector times the matrix: component k is c dotted with column k.
	return ( c * u_UserData0 + u_UserData1 ) * v_ColorScale;
}
]==],
}
