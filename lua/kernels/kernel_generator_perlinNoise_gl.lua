-- generator.perlinNoise: two colours blended by classic Perlin noise.
return {
	language = "glsl",
	category = "generator",
	name = "perlinNoise",
	unsupportedPlatforms = { WinPhone = true },
	uniformData = {
		{ name = "color1", type = "vec4", default = { 1, 0, 0, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 0 },
		{ name = "color2", type = "vec4", default = { 0, 0, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 1 },
		{ name = "scale", type = "scalar", default = 8, min = 0, max = 99999, index = 2 },
	},

	fragment = [==[
uniform P_COLOR vec4 u_UserData0;
uniform P_COLOR vec4 u_UserData1;
uniform P_DEFAULT float u_UserData2;

// Classic two-dimensional Perlin noise, in [-1, 1].
vec4 Mod289( vec4 x )
{
	return x - floor( x * ( 1.0 / 289.0 ) ) * 289.0;
}

vec4 Permute( vec4 x )
{
	return Mod289( ( ( x * 34.0 ) + 1.0 ) * x );
}

vec4 TaylorInvSqrt( vec4 r )
{
	return 1.79284291400159 - 0.85373472095314 * r;
}

vec2 Fade( vec2 t )
{
	return t * t * t * ( t * ( t * 6.0 - 15.0 ) + 10.0 );
}

float ClassicNoise( vec2 p )
{
	vec4 pi = floor( p.xyxy ) + vec4( 0.0, 0.0, 1.0, 1.0 );
	vec4 pf = fract( p.xyxy ) - vec4( 0.0, 0.0, 1.0, 1.0 );
	pi = Mod289( pi );
	vec4 ix = pi.xzxz;
	vec4 iy = pi.yyww;
	vec4 fx = pf.xzxz;
	vec4 fy = pf.yyww;
	vec4 i = Permute( Permute( ix ) + iy );
	vec4 gx = fract( i * ( 1.0 / 41.0 ) ) * 2.0 - 1.0;
	vec4 gy = abs( gx ) - 0.5;
	vec4 tx = floor( gx + 0.5 );
	gx = gx - tx;
	vec2 g00 = vec2( gx.x, gy.x );
	vec2 g10 = vec2( gx.y, gy.y );
	vec2 g01 = vec2( gx.z, gy.z );
	vec2 g11 = vec2( gx.w, gy.w );
	vec4 norm = TaylorInvSqrt( vec4( dot( g00, g00 ), dot( g01, g01 ), dot( g10, g10 ), dot( g11, g11 ) ) );
	g00 *= norm.x;
	g01 *= norm.y;
	g10 *= norm.z;
	g11 *= norm.w;
	float n00 = dot( g00, vec2( fx.x, fy.x ) );
	float n10 = dot( g10, vec2( fx.y, fy.y ) );
	float n01 = dot( g01, vec2( fx.z, fy.z ) );
	float n11 = dot( g11, vec2( fx.w, fy.w ) );
	vec2 fadeXY = Fade( pf.xy );
	vec2 nX = mix( vec2( n00, n01 ), vec2( n10, n11 ), fadeXY.x );
	float nXY = mix( nX.x, nX.y, fadeXY.y );
	return 2.3 * nXY;
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float n = ( ClassicNoise( texCoord * u_UserData2 ) + 1.0 ) / 2.0;
	return ( u_UserData0 + ( u_UserData1 - u_UserData0 ) * n ) * v_ColorScale;
}
]==],
}
