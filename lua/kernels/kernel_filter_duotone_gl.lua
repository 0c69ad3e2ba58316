-- filter.duotone: maps luminance onto a ramp between a dark and a light colour.
return {
	language = "glsl",
	category = "filter",
	name = "duotone",
	uniformData = {
		{ name = "darkColor", type = "vec4", default = { 0, 0, 0.5, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 0 },
		{ name = "lightColor", type = "vec4", default = { 1, 0, 0, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 1 },
	},

	fragment = [==[
uniform P_COLOR vec4 u_UserData0;
uniform P_COLOR vec4 u_UserData1;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	P_COLOR float l = dot( colour.rgb, vec3( 0.2125, 0.7154, 0.0721 ) );
	return vec4( mix( u_UserData0.rgb, u_UserData1.rgb, l ) * colour.a, colour.a );
}
]==],
}
