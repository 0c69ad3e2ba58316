-- filter.dissolve: drops texels whose noise value is above the threshold. The noise needs highp; without it the image is drawn whole.
return {
	language = "glsl",
	category = "filter",
	name = "dissolve",
	vertexData = {
		{ name = "threshold", default = 1, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
#if FRAGMENT_SHADER_SUPPORTS_HIGHP
	highp float r = fract( sin( dot( texCoord, vec2( 12.9898, 78.233 ) ) ) * 43758.5453 );
	return c * step( r, v_UserData.x ) * v_ColorScale;
#else
	return c * v_ColorScale;
#endif
}
]==],
}
