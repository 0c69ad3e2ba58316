-- filter.sobel: edge strength from the Sobel gradients of each channel.
return {
	language = "glsl",
	category = "filter",
	name = "sobel",

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	const float d = 0.0028125;
	P_COLOR vec4 centre = texture2D( u_FillSampler0, texCoord );
	vec3 tl = texture2D( u_FillSampler0, texCoord + vec2( -d, -d ) ).rgb;
	vec3 tm = texture2D( u_FillSampler0, texCoord + vec2( 0.0, -d ) ).rgb;
	vec3 tr = texture2D( u_FillSampler0, texCoord + vec2( d, -d ) ).rgb;
	vec3 ml = texture2D( u_FillSampler0, texCoord + vec2( -d, 0.0 ) ).rgb;
	vec3 mr = texture2D( u_FillSampler0, texCoord + vec2( d, 0.0 ) ).rgb;
	vec3 bl = texture2D( u_FillSampler0, texCoord + vec2( -d, d ) ).rgb;
	vec3 bm = texture2D( u_FillSampler0, texCoord + vec2( 0.0, d ) ).rgb;
	vec3 br = texture2D( u_FillSampler0, texCoord + vec2( d, d ) ).rgb;
	vec3 h = ( tr + 2.0 * mr + br ) - ( tl + 2.0 * ml + bl );
	vec3 v = ( tl + 2.0 * tm + tr ) - ( bl + 2.0 * bm + br );
	return vec4( sqrt( h * h + v * v ), centre.a ) * v_ColorScale;
}
]==],
}
