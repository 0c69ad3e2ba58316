-- filter.vignetteMask: fades the image in from a transparent middle out to its edges.
return {
	language = "glsl",
	category = "filter",
	name = "vignetteMask",
	vertexData = {
		{ name = "innerRadius", default = 0.25, index = 0 },
		{ name = "outerRadius", default = 0.8, index = 1 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	return colour * smoothstep( v_UserData.x, v_UserData.y, distance( texCoord, vec2( 0.5 ) ) );
}
]==],
}
