-- generator.radialGradient: two colours blended between an inner and an outer circle (not clamped beyond them).
return {
	language = "glsl",
	category = "generator",
	name = "radialGradient",
	uniformData = {
		{ name = "aspectRatio", type = "scalar", default = 1, min = 0, max = 99999, index = 0 },
		{ name = "center_and_radiuses", type = "vec4", default = { 0.5, 0.5, 0.125, 0.25 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 1 },
		{ name = "color1", type = "vec4", default = { 1, 0, 0, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 2 },
		{ name = "color2", type = "vec4", default = { 0, 0, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 3 },
	},

	vertex = [==[
uniform P_UV vec4 u_UserData1;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	float width = u_UserData1.w - u_UserData1.z;
	// Equal radii: a hard edge at the circle instead of a division by zero.
	v_UserData.x = abs( width ) > 0.00001 ? 1.0 / width : 100000.0;
	return position;
}
]==],

	fragment = [==[
uniform P_DEFAULT float u_UserData0;
uniform P_UV vec4 u_UserData1;
uniform P_COLOR vec4 u_UserData2;
uniform P_COLOR vec4 u_UserData3;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float aspect = u_UserData0;
	vec2 centre = vec2( u_UserData1.x * aspect, u_UserData1.y );
	float d = distance( vec2( texCoord.x * aspect, texCoord.y ), centre );
	float t = ( d - u_UserData1.z ) * v_UserData.x;
	return mix( u_UserData2, u_UserData3, t ) * v_ColorScale;
}
]==],
}
