-- filter.contrast: moves colours away from (or towards) middle grey.
return {
	language = "glsl",
	category = "filter",
	name = "contrast",
	vertexData = {
		{ name = "contrast", default = 1, min = 0, max = 4, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	colour.rgb = mix( vec3( 0.5 ), colour.rgb, v_UserData.x );
	return colour;
}
]==],
}
