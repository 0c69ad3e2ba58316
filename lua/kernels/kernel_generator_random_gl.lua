-- generator.random: a new field of random colours every frame. The generator needs highp; without it nothing is drawn.
return {
	language = "glsl",
	category = "generator",
	name = "random",
	isTimeDependent = true,

	fragment = [==[
#if FRAGMENT_SHADER_SUPPORTS_HIGHP
highp float Random( highp vec2 q )
{
	return fract( sin( dot( q, vec2( 12.9898, 78.233 ) ) ) * 43758.5453 );
}
#endif

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
#if FRAGMENT_SHADER_SUPPORTS_HIGHP
	highp float t = fract( u_TotalTime );
	highp vec2 q = vec2( t ) + texCoord;
	highp float r = Random( q );
	highp float g = Random( q + vec2( u_TexelSize.x, 0.0 ) );
	highp float b = Random( q + vec2( 0.0, u_TexelSize.y ) );
	return vec4( r, g, b, 1.0 ) * v_ColorScale;
#else
	return vec4( 0.0 );
#endif
}
]==],
}
