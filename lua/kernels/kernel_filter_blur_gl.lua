-- filter.blur: a fixed 3 x 3 tent blur with taps 2.5 texels apart.
return {
	language = "glsl",
	category = "filter",
	name = "blur",

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 d = u_TexelSize.xy * 2.5;
	P_COLOR vec4 corners = texture2D( u_FillSampler0, texCoord + vec2( -d.x, -d.y ) )
		+ texture2D( u_FillSampler0, texCoord + vec2( d.x, -d.y ) )
		+ texture2D( u_FillSampler0, texCoord + vec2( -d.x, d.y ) )
		+ texture2D( u_FillSampler0, texCoord + vec2( d.x, d.y ) );
	P_COLOR vec4 edges = texture2D( u_FillSampler0, texCoord + vec2( -d.x, 0.0 ) )
		+ texture2D( u_FillSampler0, texCoord + vec2( d.x, 0.0 ) )
		+ texture2D( u_FillSampler0, texCoord + vec2( 0.0, -d.y ) )
		+ texture2D( u_FillSampler0, texCoord + vec2( 0.0, d.y ) );
	P_COLOR vec4 sum = texture2D( u_FillSampler0, texCoord ) + corners + 2.0 * edges;
	return sum * 0.076923 * v_ColorScale;
}
]==],
}
