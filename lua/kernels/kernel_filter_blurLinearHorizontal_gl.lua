-- filter.blurLinearHorizontal: a nine-texel Gaussian from five taps that fall
-- between texels, so that linear filtering weighs the pairs.
return {
	language = "glsl",
	category = "filter",
	name = "blurLinearHorizontal",
	unsupportedPlatforms = { WinPhone = true },
	vertexData = {
		{ name = "offset1", default = 1.3846153846, min = 0, max = 100, index = 0 },
		{ name = "offset2", default = 3.2307692308, min = 0, max = 100, index = 1 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 unit = vec2( u_TexelSize.x, 0.0 );
	P_UV vec2 o1 = unit * v_UserData.x;
	P_UV vec2 o2 = unit * v_UserData.y;
	P_COLOR vec4 sum = texture2D( u_FillSampler0, texCoord ) * 0.2270270270
		+ ( texture2D( u_FillSampler0, texCoord - o1 ) + texture2D( u_FillSampler0, texCoord + o1 ) ) * 0.3162162162
		+ ( texture2D( u_FillSampler0, texCoord - o2 ) + texture2D( u_FillSampler0, texCoord + o2 ) ) * 0.0702702703;
	return sum * v_ColorScale;
}
]==],
}
