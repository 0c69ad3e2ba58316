-- filter.colorChannelOffset: shifts red one way and blue the other by a number of texels.
return {
	language = "glsl",
	category = "filter",
	name = "colorChannelOffset",
	vertexData = {
		{ name = "xTexels", default = 8, min = 0, max = 99999, index = 0 },		{ name = "yTexels", default = 8, min = 0, max = 99999, index = 1 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 offset = v_UserData.xy * u_TexelSize.zw;
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	P_COLOR vec4 result = vec4( texture2D( u_FillSampler0, texCoord - offset ).r, c.g,
		texture2D( u_FillSampler0, texCoord + offset ).b, c.a );
	return result * v_ColorScale;
}
]==],
}
