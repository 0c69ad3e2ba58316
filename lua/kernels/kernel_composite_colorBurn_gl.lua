-- composite.colorBurn: darkens the base by the blend, raising contrast.
return {
	language = "glsl",
	category = "composite",
	name = "colorBurn",
	vertexData = {
		{ name = "alpha", default = 1, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
// Keeps divisors away from zero, where the quotient would be infinite or NaN.
P_COLOR vec4 Safe( P_COLOR vec4 x )
{
	return max( x, vec4( 0.00001 ) );
}

P_COLOR vec4 ColorBurn( P_COLOR vec4 base, P_COLOR vec4 blend )
{
	return vec4( 1.0 ) - ( vec4( 1.0 ) - base ) / Safe( blend );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 blend = texture2D( u_FillSampler1, texCoord );
	P_COLOR vec4 result = ColorBurn( base, blend );
	return mix( base, result, v_UserData.x ) * v_ColorScale;
}
]==],
}
