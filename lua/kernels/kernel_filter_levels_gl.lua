-- filter.levels: stretches the range between black and white points and applies a gamma.
return {
	language = "glsl",
	category = "filter",
	name = "levels",
	vertexData = {
		{ name = "white", default = 0.8431372549019608, min = 0, max = 255, index = 0 },		{ name = "black", default = 0.5647058823529412, min = 0, max = 255, index = 1 },		{ name = "gamma", default = 1.06, min = 0, max = 1, index = 2 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	float white = v_UserData.x;
	float black = v_UserData.y;
	float gamma = max( v_UserData.z, 0.0001 );
	float range = white - black;
	// Equal points would divide by zero: treat them as a hard threshold.
	range = abs( range ) < 0.00001 ? 0.00001 : range;
	vec3 t = min( max( c.rgb - vec3( black ), 0.0 ) / range, 1.0 );
	return vec4( pow( t, vec3( 1.0 / gamma ) ), c.a );
}
]==],
}
