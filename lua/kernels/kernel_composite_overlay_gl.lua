-- composite.overlay: multiplies or screens, chosen by the base's lightness.
return {
	language = "glsl",
	category = "composite",
	name = "overlay",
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

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 blend = texture2D( u_FillSampler1, texCoord );
	P_COLOR vec4 result = mix( vec4( 1.0 ) - 2.0 * ( vec4( 1.0 ) - blend ) * ( vec4( 1.0 ) - base ), 2.0 * base * blend, Low( base ) );
	return mix( base, result, v_UserData.x ) * v_ColorScale;
}
]==],
}
