-- filter.emboss: grey relief from the difference of the two diagonal neighbours.
return {
	language = "glsl",
	category = "filter",
	name = "emboss",
	vertexData = {
		{ name = "intensity", default = 1, min = 0, max = 4, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 s0 = texture2D( u_FillSampler0, texCoord - u_TexelSize.xy );
	P_COLOR vec4 s1 = texture2D( u_FillSampler0, texCoord + u_TexelSize.xy );
	float k = 5.0 * v_UserData.x;
	vec3 rgb = vec3( 0.5 ) - k * s0.rgb + k * s1.rgb;
	float grey = ( rgb.r + rgb.g + rgb.b ) / 3.0;
	float alpha = ( s0.a + s1.a ) / 2.0;
	return vec4( vec3( grey ) * alpha, alpha ) * v_ColorScale;
}
]==],
}
