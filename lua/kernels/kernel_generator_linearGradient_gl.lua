-- generator.linearGradient: two colours blended along the line from one point to another.
return {
	language = "glsl",
	category = "generator",
	name = "linearGradient",
	uniformData = {
		{ name = "color1", type = "vec4", default = { 1, 0, 0, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 0 },
		{ name = "position1", type = "vec2", default = { 0, 0 }, min = { 0, 0 }, max = { 1, 1 }, index = 1 },
		{ name = "color2", type = "vec4", default = { 0, 0, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 2 },
		{ name = "position2", type = "vec2", default = { 1, 1 }, min = { 0, 0 }, max = { 1, 1 }, index = 3 },
	},

	vertex = [==[
uniform P_UV vec2 u_UserData1;
uniform P_UV vec2 u_UserData3;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	vec2 v = u_UserData3 - u_UserData1;
	float len = length( v );
	v_UserData = vec4( len > 0.0 ? v / len : vec2( 0.0 ), len, 0.0 );
	return position;
}
]==],

	fragment = [==[
uniform P_COLOR vec4 u_UserData0;
uniform P_UV vec2 u_UserData1;
uniform P_COLOR vec4 u_UserData2;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float len = v_UserData.z;
	float d = clamp( dot( texCoord - u_UserData1, v_UserData.xy ), 0.0, len );
	// Both points in one place: the first colour everywhere.
	float t = len > 0.0 ? d / len : 0.0;
	return mix( u_UserData0, u_UserData2, t ) * v_ColorScale;
}
]==],
}
