-- filter.exposure: scales the colour by powers of two (photographic stops).
return {
	language = "glsl",
	category = "filter",
	name = "exposure",
	vertexData = {
		{ name = "exposure", default = 0, min = -10, max = 10, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	colour.rgb *= pow( 2.0, v_UserData.x );
	return colour;
}
]==],
}
