-- composite.colorDodge: brightens the base by the blend, lowering contrast.
return {
	language = "glsl",
	category = "composite",
	name = "colorDodge",
	vertexData = {
		{ name = "alpha", default = 1, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
// Keeps divisors away from zero, where the quotient would be infinite or NaN.
P_COLOR vec4 Safe( P_COLOR vec4 x )
{
	return max( x, vec4( 0.00001 ) );
}

P_COLOR vec4 ColorDodge( P_COLOR vec4 base, P_COLOR vec4 blend )
{
	return base / Safe( vec4( 1.0 ) - blend );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 blend = texture2D( u_FillSampler1, texCoord );
	P_COLOR vec4 result = ColorDodge( base, blend );
	return mix( base, result, v_UserData.x ) * v_ColorScale;
}
]==],
}
