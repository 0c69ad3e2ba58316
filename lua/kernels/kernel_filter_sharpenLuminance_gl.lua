-- filter.sharpenLuminance: sharpens along the diagonal by the difference of two close neighbours.
return {
	language = "glsl",
	category = "filter",
	name = "sharpenLuminance",
	vertexData = {
		{ name = "sharpness", default = 0, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	float factor = 10.0 + 40.0 * v_UserData.x;
	vec3 rgb = c.rgb - texture2D( u_FillSampler0, texCoord + 0.0001 ).rgb * factor
		+ texture2D( u_FillSampler0, texCoord - 0.0001 ).rgb * factor;
	return vec4( rgb, c.a );
}
]==],
}
