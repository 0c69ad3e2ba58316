-- filter.crystallize: Voronoi cells, each filled with the texel under its feature point.
return {
	language = "glsl",
	category = "filter",
	name = "crystallize",
	unsupportedPlatforms = { WinPhone = true },
	vertexData = {
		{ name = "numTiles", default = 16, min = 2, max = 99999, index = 0 },
	},

	fragment = [==[
vec2 Random2( vec2 q )
{
	return fract( sin( vec2( dot( q, vec2( 127.1, 311.7 ) ), dot( q, vec2( 269.5, 183.3 ) ) ) ) * 43758.5453 );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float tiles = v_UserData.x;
	vec2 p = texCoord * tiles;
	vec2 n = floor( p );
	vec2 f = fract( p );
	float best = 8.0;
	vec2 nearest = n;
	for ( int j = -1; j <= 1; j++ )
	{
		for ( int i = -1; i <= 1; i++ )
		{
			vec2 offset = vec2( float( i ), float( j ) );
			vec2 point = offset + Random2( n + offset );
			vec2 d = point - f;
			float d2 = dot( d, d );
			// Ties go to the later cell.
			if ( d2 <= best )
			{
				best = d2;
				nearest = n + point;
			}
		}
	}
	return texture2D( u_FillSampler0, nearest / tiles ) * v_ColorScale;
}
]==],
}
