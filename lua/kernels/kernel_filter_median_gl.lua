-- filter.median: the median of the 3 x 3 neighbourhood, channel by channel, which removes speckle and keeps edges.
return {
	language = "glsl",
	category = "filter",
	name = "median",

	fragment = [==[
#define Sort2( a, b ) t = min( a, b ); b = max( a, b ); a = t

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 d = u_TexelSize.xy;
	P_COLOR vec4 centre = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec3 v0 = texture2D( u_FillSampler0, texCoord + vec2( -d.x, -d.y ) ).rgb;
	P_COLOR vec3 v1 = texture2D( u_FillSampler0, texCoord + vec2( 0.0, -d.y ) ).rgb;
	P_COLOR vec3 v2 = texture2D( u_FillSampler0, texCoord + vec2( d.x, -d.y ) ).rgb;
	P_COLOR vec3 v3 = texture2D( u_FillSampler0, texCoord + vec2( -d.x, 0.0 ) ).rgb;
	P_COLOR vec3 v4 = centre.rgb;
	P_COLOR vec3 v5 = texture2D( u_FillSampler0, texCoord + vec2( d.x, 0.0 ) ).rgb;
	P_COLOR vec3 v6 = texture2D( u_FillSampler0, texCoord + vec2( -d.x, d.y ) ).rgb;
	P_COLOR vec3 v7 = texture2D( u_FillSampler0, texCoord + vec2( 0.0, d.y ) ).rgb;
	P_COLOR vec3 v8 = texture2D( u_FillSampler0, texCoord + vec2( d.x, d.y ) ).rgb;
	P_COLOR vec3 t;
	// The 19-exchange median network of nine values.
	Sort2( v1, v2 ); Sort2( v4, v5 ); Sort2( v7, v8 );
	Sort2( v0, v1 ); Sort2( v3, v4 ); Sort2( v6, v7 );
	Sort2( v1, v2 ); Sort2( v4, v5 ); Sort2( v7, v8 );
	Sort2( v0, v3 ); Sort2( v5, v8 ); Sort2( v4, v7 );
	Sort2( v3, v6 ); Sort2( v1, v4 ); Sort2( v2, v5 );
	Sort2( v4, v7 ); Sort2( v4, v2 ); Sort2( v6, v4 );
	Sort2( v4, v2 );
	return vec4( v4, centre.a );
}
]==],
}
