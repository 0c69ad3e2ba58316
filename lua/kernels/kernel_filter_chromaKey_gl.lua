-- filter.chromaKey: hides texels whose chroma is near the key colour's.
return {
	language = "glsl",
	category = "filter",
	name = "chromaKey",
	uniformData = {
		{ name = "sensitivity", type = "scalar", default = 0.4, min = 0, max = 1, index = 0 },
		{ name = "smoothing", type = "scalar", default = 0.1, min = 0, max = 1, index = 1 },
		{ name = "color", type = "vec4", default = { 1, 1, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 2 },
	},

	fragment = [==[
uniform P_DEFAULT float u_UserData0;
uniform P_DEFAULT float u_UserData1;
uniform P_COLOR vec4 u_UserData2;

P_COLOR vec2 Chroma( P_COLOR vec3 rgb )
{
	P_COLOR float y = 0.2989 * rgb.r + 0.5866 * rgb.g + 0.1145 * rgb.b;
	return vec2( 0.7132 * ( rgb.r - y ), 0.5647 * ( rgb.b - y ) );
}

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	P_COLOR float d = distance( Chroma( colour.rgb ), Chroma( u_UserData2.rgb ) );
	return colour * smoothstep( u_UserData0, u_UserData0 + u_UserData1, d );
}
]==],
}
