-- filter.radialWipe: hides the image behind a hand that sweeps round a centre. The rotation and the band's edges are computed once per vertex.
return {
	language = "glsl",
	category = "filter",
	name = "radialWipe",
	uniformData = {
		{ name = "center", type = "vec2", default = { 0.5, 0.5 }, min = { 0, 0 }, max = { 1, 1 }, index = 0 },
		{ name = "progress", type = "scalar", default = 0, min = 0, max = 1, index = 1 },
		{ name = "axisOrientation", type = "scalar", default = 0, min = 0, max = 1, index = 2 },
		{ name = "smoothness", type = "scalar", default = 0, min = 0, max = 1, index = 3 },
	},

	vertex = [==[
uniform P_DEFAULT float u_UserData1;
uniform P_DEFAULT float u_UserData2;
uniform P_DEFAULT float u_UserData3;

varying P_DEFAULT vec2 v_Rotation;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	const float kPi = 3.14159265;
	float turn = u_UserData2 * 2.0 * kPi;
	float thickness = kPi * u_UserData3;
	float upper = u_UserData1 * ( 2.0 * kPi + thickness );
	v_Rotation = vec2( cos( turn ), sin( turn ) );
	v_UserData = vec4( upper - thickness, upper, 0.0, 0.0 );
	return position;
}
]==],

	fragment = [==[
uniform P_UV vec2 u_UserData0;

varying P_DEFAULT vec2 v_Rotation;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	vec2 p = texCoord - u_UserData0;
	vec2 v = vec2( v_Rotation.x * p.x - v_Rotation.y * p.y, v_Rotation.y * p.x + v_Rotation.x * p.y );
	float a = atan( v.y, v.x ) + 3.14159265;
	return texture2D( u_FillSampler0, texCoord ) * v_ColorScale * smoothstep( v_UserData.x, v_UserData.y, a );
}
]==],
}
