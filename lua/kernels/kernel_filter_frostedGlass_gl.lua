-- filter.frostedGlass: refracts the image through a noise height field. Marked time-dependent although the field does not move.
return {
	language = "glsl",
	category = "filter",
	name = "frostedGlass",
	isTimeDependent = true,
	unsupportedPlatforms = { WinPhone = true },
	vertexData = {
		{ name = "scale", default = 64, min = 1, max = 99999, index = 0 },
	},

	fragment = [==[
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

vec3 HeightPoint( vec2 q, float scale )
{
	return vec3( q, ( ClassicNoise( q * scale ) + 1.0 ) / 2.0 );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float scale = v_UserData.x;
	vec3 p0 = HeightPoint( texCoord, scale );
	vec3 p1 = HeightPoint( texCoord + vec2( u_TexelSize.x, 0.0 ), scale );
	vec3 p2 = HeightPoint( texCoord + vec2( 0.0, u_TexelSize.y ), scale );
	vec3 normal = normalize( cross( p1 - p0, p2 - p0 ) );
	return texture2D( u_FillSampler0, texCoord + normal.xy * 0.01 );
}
]==],
}
