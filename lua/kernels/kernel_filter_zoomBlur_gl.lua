-- filter.zoomBlur: blurs along the lines from an origin, as if zooming during the exposure.
return {
	language = "glsl",
	category = "filter",
	name = "zoomBlur",
	vertexData = {
		{ name = "u", default = 0.5, min = 0, max = 1, index = 0 },		{ name = "v", default = 0.5, min = 0, max = 1, index = 1 },		{ name = "intensity", default = 0.5, min = 0, max = 1, index = 2 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 o = u_TexelSize.xy * ( v_UserData.xy - texCoord ) * 32.0 * v_UserData.z;
	P_COLOR vec4 sum = texture2D( u_FillSampler0, texCoord ) * 0.18;
	sum += ( texture2D( u_FillSampler0, texCoord + o ) + texture2D( u_FillSampler0, texCoord - o ) ) * 0.15;
	sum += ( texture2D( u_FillSampler0, texCoord + 2.0 * o ) + texture2D( u_FillSampler0, texCoord - 2.0 * o ) ) * 0.12;
	sum += ( texture2D( u_FillSampler0, texCoord + 3.0 * o ) + texture2D( u_FillSampler0, texCoord - 3.0 * o ) ) * 0.09;
	sum += ( texture2D( u_FillSampler0, texCoord + 4.0 * o ) + texture2D( u_FillSampler0, texCoord - 4.0 * o ) ) * 0.05;
	return sum;
}
]==],
}
