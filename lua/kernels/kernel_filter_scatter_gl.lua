-- filter.scatter: samples at a noisy offset, like frosted glass. The noise needs highp; without it the image is drawn whole.
return {
	language = "glsl",
	category = "filter",
	name = "scatter",
	vertexData = {
		{ name = "intensity", default = 0.5, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
#if FRAGMENT_SHADER_SUPPORTS_HIGHP
	highp vec2 q = texCoord;
	highp vec2 offset = vec2( fract( sin( dot( q, vec2( 12.9898, 78.233 ) ) ) * 43758.5453 ),
		fract( sin( dot( q.yx, vec2( 12.9898, 78.233 ) ) ) * 43758.5453 ) ) * v_UserData.x * 0.25;
	return texture2D( u_FillSampler0, texCoord + offset ) * v_ColorScale;
#else
	return texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
#endif
}
]==],
}
