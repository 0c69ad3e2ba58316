-- composite.saturation: the blend's saturation with the base's hue and luminosity.
return {
	language = "glsl",
	category = "composite",
	name = "saturation",
	vertexData = {
		{ name = "alpha", default = 1, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
// lum counts alpha with weight 1, so an opaque texel's lum is above 1.
P_COLOR float Lum( P_COLOR vec4 x )
{
	return dot( x, vec4( 0.2125, 0.7154, 0.0721, 1.0 ) );
}

// The non-separable modes work on colour alone and keep the base's alpha.
P_COLOR float Luminosity( P_COLOR vec3 c )
{
	return dot( c, vec3( 0.3, 0.59, 0.11 ) );
}

P_COLOR vec3 ClipColor( P_COLOR vec3 c )
{
	P_COLOR float l = Luminosity( c );
	P_COLOR float n = min( min( c.r, c.g ), c.b );
	P_COLOR float x = max( max( c.r, c.g ), c.b );
	if ( n < 0.0 )
	{
		c = l + ( c - l ) * l / max( l - n, 0.00001 );
	}
	if ( x > 1.0 )
	{
		c = l + ( c - l ) * ( 1.0 - l ) / max( x - l, 0.00001 );
	}
	return c;
}

P_COLOR vec3 SetLum( P_COLOR vec3 c, P_COLOR float l )
{
	return ClipColor( c + ( l - Luminosity( c ) ) );
}

P_COLOR float Saturation( P_COLOR vec3 c )
{
	return max( max( c.r, c.g ), c.b ) - min( min( c.r, c.g ), c.b );
}

// The colour's largest channel becomes s, its smallest 0, the middle one
// scaled between them.
P_COLOR vec3 SetSat( P_COLOR vec3 c, P_COLOR float s )
{
	P_COLOR float n = min( min( c.r, c.g ), c.b );
	P_COLOR float x = max( max( c.r, c.g ), c.b );
	if ( x <= n )
	{
		return vec3( 0.0 );
	}
	return ( c - n ) * s / ( x - n );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 blend = texture2D( u_FillSampler1, texCoord );
	P_COLOR vec4 result = vec4( SetLum( SetSat( base.rgb, Saturation( blend.rgb ) ), Luminosity( base.rgb ) ), base.a );
	return mix( base, result, v_UserData.x ) * v_ColorScale;
}
]==],
}
