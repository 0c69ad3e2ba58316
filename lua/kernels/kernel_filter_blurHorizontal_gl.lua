-- filter.blurHorizontal: a one-dimensional Gaussian with incrementally computed
-- weights. The loop has a constant bound (64 taps a side) so that every
-- GLSL ES 1.00 compiler accepts it.
return {
	language = "glsl",
	category = "filter",
	name = "blurHorizontal",
	unsupportedPlatforms = { WinPhone = true },
	vertexData = {
		{ name = "blurSize", default = 4, min = 2, max = 128, index = 0 },
		{ name = "sigma", default = 128, min = 2, max = 512, index = 1 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float n = floor( v_UserData.x ) / 2.0;
	float sigma = max( v_UserData.y, 0.0001 );
	vec3 g;
	g.x = 1.0 / ( sqrt( 2.0 * 3.14159265 ) * sigma );
	g.y = exp( -0.5 / ( sigma * sigma ) );
	g.z = g.y * g.y;
	P_COLOR vec4 sum = texture2D( u_FillSampler0, texCoord ) * g.x;
	float total = g.x;
	g.xy *= g.yz;
	P_UV vec2 axis = vec2( u_TexelSize.x, 0.0 );
	for ( int i = 1; i <= 64; i++ )
	{
		if ( float( i ) > n )
		{
			break;
		}
		P_UV vec2 offset = axis * float( i );
		sum += ( texture2D( u_FillSampler0, texCoord - offset ) + texture2D( u_FillSampler0, texCoord + offset ) ) * g.x;
		total += 2.0 * g.x;
		g.xy *= g.yz;
	}
	return ( sum / total ) * v_ColorScale;
}
]==],
}
