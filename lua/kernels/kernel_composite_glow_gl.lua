-- composite.glow: reflect with the roles of the two exchanged.
return {
	language = "glsl",
	category = "composite",
	name = "glow",
	vertexData = {
		{ name = "alpha", default = 1, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
// lum counts alpha with weight 1, so an opaque texel's lum is above 1.
P_COLOR float Lum( P_COLOR vec4 x )
{
	return dot( x, vec4( 0.2125, 0.7154, 0.0721, 1.0 ) );
}

// Keeps divisors away from zero, where the quotient would be infinite or NaN.
P_COLOR vec4 Safe( P_COLOR vec4 x )
{
	return max( x, vec4( 0.00001 ) );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 blend = texture2D( u_FillSampler1, texCoord );
	P_COLOR vec4 result = Lum( base ) <= 1.0 ? base : min( blend * blend / Safe( vec4( 1.0 ) - base ), 1.0 );
	return mix( base, result, v_UserData.x ) * v_ColorScale;
}
]==],
}
