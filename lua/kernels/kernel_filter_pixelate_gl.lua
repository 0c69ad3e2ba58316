-- filter.pixelate: large square pixels, each the texel at its centre.
return {
	language = "glsl",
	category = "filter",
	name = "pixelate",
	vertexData = {
		{ name = "numPixels", default = 4, min = 4, max = 99999, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 slot = max( u_TexelSize.zw * v_UserData.x, vec2( 0.000001 ) );
	return texture2D( u_FillSampler0, slot / 2.0 + floor( texCoord / slot ) * slot ) * v_ColorScale;
}
]==],
}
