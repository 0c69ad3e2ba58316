-- filter.invert: the colour's complement within its alpha (premultiplied).
return {
	language = "glsl",
	category = "filter",
	name = "invert",

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	return vec4( colour.a - colour.rgb, colour.a );
}
]==],
}
