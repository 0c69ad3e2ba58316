-- generator.checkerboard: squares of two colours, so many across and down.
return {
	language = "glsl",
	category = "generator",
	name = "checkerboard",
	uniformData = {
		{ name = "color1", type = "vec4", default = { 1, 0, 0, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 0 },
		{ name = "color2", type = "vec4", default = { 0, 0, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 1 },
		{ name = "xStep", type = "scalar", default = 3, min = 0, max = 99999, index = 2 },
		{ name = "yStep", type = "scalar", default = 3, min = 0, max = 99999, index = 3 },
	},

	fragment = [==[
uniform P_COLOR vec4 u_UserData0;
uniform P_COLOR vec4 u_UserData1;
uniform P_DEFAULT float u_UserData2;
uniform P_DEFAULT float u_UserData3;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float total = floor( texCoord.x * u_UserData2 ) + floor( texCoord.y * u_UserData3 );
	P_COLOR vec4 colour = mod( total, 2.0 ) < 0.001 ? u_UserData0 : u_UserData1;
	return colour * v_ColorScale;
}
]==],
}
