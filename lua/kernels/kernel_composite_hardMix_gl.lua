-- composite.hardMix: the vivid light thresholded to full channels.
return {
	language = "glsl",
	category = "composite",
	name = "hardMix",
	vertexData = {
		{ name = "alpha", default = 1, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
// lum counts alpha with weight 1, so an opaque texel's lum is above 1.
P_COLOR float Lum( P_COLOR vec4 x )
{
	return dot( x, vec4( 0.2125, 0.7154, 0.0721, 1.0 ) );
}

// 1 where the texel is dark (lum at most 0.5).
P_COLOR float Low( P_COLOR vec4 x )
{
	return step( Lum( x ), 0.5 );
}

// Keeps divisors away from zero, where the quotient would be infinite or NaN.
P_COLOR vec4 Safe( P_COLOR vec4 x )
{
	return max( x, vec4( 0.00001 ) );
}

P_COLOR vec4 ColorBurn( P_COLOR vec4 base, P_COLOR vec4 blend )
{
	return vec4( 1.0 ) - ( vec4( 1.0 ) - base ) / Safe( blend );
}

P_COLOR vec4 ColorDodge( P_COLOR vec4 base, P_COLOR vec4 blend )
{
	return base / Safe( vec4( 1.0 ) - blend );
}

P_COLOR vec4 VividLight( P_COLOR vec4 base, P_COLOR vec4 blend )
{
	return mix( ColorDodge( base, 2.0 * ( blend - 0.5 ) ), ColorBurn( base, 2.0 * blend ), Low( blend ) );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 blend = texture2D( u_FillSampler1, texCoord );
	P_COLOR vec4 result = step( 0.5, VividLight( base, blend ) );
	return mix( base, result, v_UserData.x ) * v_ColorScale;
}
]==],
}
