-- filter.woodCut: black-and-white edges from the Sobel magnitude of the red channel.
return {
	language = "glsl",
	category = "filter",
	name = "woodCut",
	vertexData = {
		{ name = "intensity", default = 0.5, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 d = u_TexelSize.xy;
	float t00 = texture2D( u_FillSampler0, texCoord + vec2( -d.x, -d.y ) ).r;
	float t01 = texture2D( u_FillSampler0, texCoord + vec2( 0.0, -d.y ) ).r;
	float t02 = texture2D( u_FillSampler0, texCoord + vec2( d.x, -d.y ) ).r;
	float t10 = texture2D( u_FillSampler0, texCoord + vec2( -d.x, 0.0 ) ).r;
	float t12 = texture2D( u_FillSampler0, texCoord + vec2( d.x, 0.0 ) ).r;
	float t20 = texture2D( u_FillSampler0, texCoord + vec2( -d.x, d.y ) ).r;
	float t21 = texture2D( u_FillSampler0, texCoord + vec2( 0.0, d.y ) ).r;
	float t22 = texture2D( u_FillSampler0, texCoord + vec2( d.x, d.y ) ).r;
	float sx = t20 + t22 - t00 - t02 + 2.0 * ( t21 - t01 );
	float sy = t22 + t02 - t00 - t20 + 2.0 * ( t12 - t10 );
	float edge = step( v_UserData.x * v_UserData.x, sx * sx + sy * sy );
	return vec4( edge ) * v_ColorScale;
}
]==],
}
