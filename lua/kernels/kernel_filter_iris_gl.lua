-- filter.iris: a round opening that shows the image outside a shrinking or growing circle. The edges of the smooth band are computed once per vertex.
return {
	language = "glsl",
	category = "filter",
	name = "iris",
	uniformData = {
		{ name = "center", type = "vec2", default = { 0.5, 0.5 }, min = { 0, 0 }, max = { 1, 1 }, index = 0 },
		{ name = "aperture", type = "scalar", default = 0, min = 0, max = 1, index = 1 },
		{ name = "aspectRatio", type = "scalar", default = 1, min = 0, max = 99999, index = 2 },
		{ name = "smoothness", type = "scalar", default = 0, min = 0, max = 1, index = 3 },
	},

	vertex = [==[
uniform P_UV vec2 u_UserData0;
uniform P_DEFAULT float u_UserData1;
uniform P_DEFAULT float u_UserData2;
uniform P_DEFAULT float u_UserData3;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	float xMax = max( u_UserData0.x, 1.0 - u_UserData0.x );
	float yMax = max( u_UserData0.y, 1.0 - u_UserData0.y );
	float reach = sqrt( ( xMax * u_UserData2 ) * ( xMax * u_UserData2 ) + yMax * yMax ) + 0.5 * u_UserData3;
	float upper = u_UserData1 * reach;
	v_UserData = vec4( upper - 0.5 * u_UserData3, upper, 0.0, 0.0 );
	return position;
}
]==],

	fragment = [==[
uniform P_UV vec2 u_UserData0;
uniform P_DEFAULT float u_UserData2;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV float d = distance( vec2( texCoord.x * u_UserData2, texCoord.y ), vec2( u_UserData0.x * u_UserData2, u_UserData0.y ) );
	return texture2D( u_FillSampler0, texCoord ) * v_ColorScale * smoothstep( v_UserData.x, v_UserData.y, d );
}
]==],
}
