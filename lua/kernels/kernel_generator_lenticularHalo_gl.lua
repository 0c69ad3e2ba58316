-- generator.lenticularHalo: a rainbow ring of light round a point, as seen through a lens. The noise needs highp; without it nothing is drawn.
return {
	language = "glsl",
	category = "generator",
	name = "lenticularHalo",
	unsupportedPlatforms = { WinPhone = true },
	vertexData = {
		{ name = "posX", default = 0.5, min = 0, max = 1, index = 0 },
		{ name = "posY", default = 0.5, min = 0, max = 1, index = 1 },
		{ name = "aspectRatio", default = 1, min = 0, max = 99999, index = 2 },
		{ name = "seed", default = 0, min = 0, max = 99999, index = 3 },
	},

	fragment = [==[
#if FRAGMENT_SHADER_SUPPORTS_HIGHP
highp float Random1( highp float x )
{
	return fract( sin( x ) * 43758.5453 );
}

highp float Noise1( highp float x )
{
	return mix( Random1( floor( x ) ), Random1( ceil( x ) ), fract( x ) );
}

// The beam strength round centre; waviness and base set the look.
highp float Beam( highp float seed, highp vec2 tc, highp vec2 centre, highp float waves, highp float waviness, highp float base )
{
	highp vec2 m = tc - centre;
	highp float angle = atan( m.x, m.y );
	highp float len = length( m );
	highp float f = 1.0 / ( 16.0 * len + 1.0 );
	highp float n = Noise1( seed + ( centre.x + centre.y ) * 2.2 + angle * 4.0 + 5.954 );
	f += f * ( sin( n * waves ) * waviness + pow( len, 0.1 ) * 0.1 + base );
	return f;
}
#endif

#if FRAGMENT_SHADER_SUPPORTS_HIGHP
// Saturated colour of the given hue (0 to 1) at half lightness.
highp vec3 HueColour( highp float h )
{
	return clamp( abs( mod( h * 6.0 + vec3( 0.0, 4.0, 2.0 ), 6.0 ) - 3.0 ) - 1.0, 0.0, 1.0 );
}
#endif

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
#if FRAGMENT_SHADER_SUPPORTS_HIGHP
	highp float aspect = v_UserData.z;
	highp vec2 tc = vec2( texCoord.x * aspect, texCoord.y );
	highp vec2 centre = vec2( v_UserData.x * aspect, v_UserData.y );
	highp float f = Beam( v_UserData.w, tc, centre, 32.0, 0.5, 0.0 );
	highp float d = distance( tc, centre );
	highp float ring = 4.0 * d - sqrt( 2.0 );
	highp float intensity = max( f - ring * ring, 0.0 );
	// Red turned by up to -180 degrees with the distance.
	highp float hue = radians( ( max( d - 0.1, 0.0 ) / sqrt( 2.0 ) ) * 1.4 * -180.0 );
	hue = hue < 0.0 ? hue + 1.0 : hue;
	hue = clamp( hue, 0.0, 1.0 );
	return vec4( HueColour( hue ), 1.0 ) * intensity;
#else
	return vec4( 0.0 );
#endif
}
]==],
}
