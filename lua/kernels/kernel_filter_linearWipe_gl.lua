-- filter.linearWipe: hides the image behind an edge that sweeps across it in a direction. The corners and the edge's start are found once per vertex.
return {
	language = "glsl",
	category = "filter",
	name = "linearWipe",
	uniformData = {
		{ name = "direction", type = "vec2", default = { 1, 0 }, min = { 0, 0 }, max = { 1, 1 }, index = 0 },
		{ name = "smoothness", type = "scalar", default = 0, min = 0, max = 1, index = 1 },
		{ name = "progress", type = "scalar", default = 0, min = 0, max = 1, index = 2 },
	},

	vertex = [==[
uniform P_UV vec2 u_UserData0;
uniform P_DEFAULT float u_UserData1;
uniform P_DEFAULT float u_UserData2;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	vec2 n = length( u_UserData0 ) > 0.0 ? normalize( u_UserData0 ) : vec2( 1.0, 0.0 );
	vec2 a;
	vec2 b;
	if ( n.x >= 0.0 && n.y >= 0.0 )
	{
		a = vec2( 0.0, 0.0 );
		b = vec2( 1.0, 1.0 );
	}
	else if ( n.x <= 0.0 && n.y >= 0.0 )
	{
		a = vec2( 1.0, 0.0 );
		b = vec2( 0.0, 1.0 );
	}
	else if ( n.x <= 0.0 && n.y <= 0.0 )
	{
		a = vec2( 1.0, 1.0 );
		b = vec2( 0.0, 0.0 );
	}
	else
	{
		a = vec2( 0.0, 1.0 );
		b = vec2( 1.0, 0.0 );
	}
	float cover = abs( dot( b - a, n ) ) + u_UserData1;
	vec2 from = a + n * ( u_UserData2 * cover - u_UserData1 );
	v_UserData = vec4( n, from );
	return position;
}
]==],

	fragment = [==[
uniform P_DEFAULT float u_UserData1;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	float smoothness = u_UserData1;
	float d = clamp( dot( texCoord - v_UserData.zw, v_UserData.xy ), 0.0, smoothness );
	// No smooth band: everything past the edge is gone.
	float t = smoothness > 0.0 ? d / smoothness : step( 0.0, dot( texCoord - v_UserData.zw, v_UserData.xy ) );
	return mix( colour, vec4( 0.0 ), t );
}
]==],
}
