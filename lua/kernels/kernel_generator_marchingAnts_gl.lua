-- generator.marchingAnts: diagonal stripes that move 16 content pixels a second, for selection outlines.
return {
	language = "glsl",
	category = "generator",
	name = "marchingAnts",
	isTimeDependent = true,
	unsupportedPlatforms = { WinPhone = true },

	vertex = [==[
P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	v_UserData = vec4( 6.0 / u_ContentScale.x, u_TotalTime * 16.0 / u_ContentScale.x, 0.0, 0.0 );
	return position;
}
]==],

	fragment = [==[
P_COLOR vec4 Stripes( vec4 periods, float angle, float translation )
{
	float a = radians( angle );
	float x = gl_FragCoord.x * cos( a ) + gl_FragCoord.y * sin( a ) + translation;
	float total = periods.x + periods.y + periods.z + periods.w;
	float p = mod( x, max( total, 0.00001 ) );
	float limit = ( periods.x + periods.y + periods.z ) - ( periods.y + periods.z ) * step( p, periods.x + periods.y );
	float grey = p <= limit ? 1.0 : 0.0;
	return vec4( grey, grey, grey, 1.0 ) * v_ColorScale;
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	return Stripes( vec4( v_UserData.x ), -45.0, v_UserData.y );
}
]==],
}
