-- filter.step: two colour bands chosen by the red level.
return {
	language = "glsl",
	category = "filter",
	name = "step",
	uniformData = {
		{ name = "lowerThreshold", type = "scalar", default = 0.25, min = 0, max = 1, index = 0 },
		{ name = "lowerColor", type = "vec4", default = { 0.1, 0.5, 1, 1 }, index = 1 },
		{ name = "higherThreshold", type = "scalar", default = 0.5, min = 0, max = 1, index = 2 },
		{ name = "higherColor", type = "vec4", default = { 0, 0, 1, 1 }, index = 3 },
	},

	fragment = [==[
uniform P_DEFAULT float u_UserData0;
uniform P_COLOR vec4 u_UserData1;
uniform P_DEFAULT float u_UserData2;
uniform P_COLOR vec4 u_UserData3;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR float r = texture2D( u_FillSampler0, texCoord ).r;
	P_COLOR vec4 result = u_UserData1 * step( u_UserData0, r ) + ( u_UserData3 - u_UserData1 ) * step( u_UserData2, r );
	return result * v_ColorScale;
}
]==],
}
