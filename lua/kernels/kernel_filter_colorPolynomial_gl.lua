-- filter.colorPolynomial: each channel through its own cubic, the coefficients one matrix column a channel.
return {
	language = "glsl",
	category = "filter",
	name = "colorPolynomial",
	uniformData = {
		{ name = "coefficients", type = "mat4", default = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, min = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, max = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, index = 0 },
	},

	fragment = [==[
uniform P_COLOR mat4 u_UserData0;

P_COLOR float Cubic( P_COLOR vec4 k, P_COLOR float x )
{
	return dot( k, vec4( 1.0, x, x * x, x * x * x ) );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 result = vec4( Cubic( u_UserData0[0], c.r ), Cubic( u_UserData0[1], c.g ),
		Cubic( u_UserData0[2], c.b ), Cubic( u_UserData0[3], c.a ) );
	return result * v_ColorScale;
}
]==],
}
