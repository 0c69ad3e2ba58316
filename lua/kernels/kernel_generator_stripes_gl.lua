-- generator.stripes: two pairs of light and dark stripes in window pixels, at an angle, shifted along.
return {
	language = "glsl",
	category = "generator",
	name = "stripes",
	unsupportedPlatforms = { WinPhone = true },
	uniformData = {
		{ name = "periods", type = "vec4", default = { 1, 1, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 99999, 99999, 99999, 99999 }, index = 0 },
		{ name = "angle", type = "scalar", default = 0, min = 0, max = 360, index = 1 },
		{ name = "translation", type = "scalar", default = 0, min = -99999, max = 99999, index = 2 },
	},

	vertex = [==[
uniform P_DEFAULT vec4 u_UserData0;
uniform P_DEFAULT float u_UserData2;

varying P_DEFAULT vec4 v_Periods;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	// Periods are in content pixels; gl_FragCoord is in window pixels.
	v_Periods = u_UserData0 / u_ContentScale.x;
	v_UserData.x = u_UserData2 / u_ContentScale.x;
	return position;
}
]==],

	fragment = [==[
uniform P_DEFAULT float u_UserData1;

varying P_DEFAULT vec4 v_Periods;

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
	return Stripes( v_Periods, u_UserData1, v_UserData.x );
}
]==],
}
