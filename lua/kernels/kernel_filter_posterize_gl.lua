-- filter.posterize: a few levels per channel.
return {
	language = "glsl",
	category = "filter",
	name = "posterize",
	vertexData = {
		{ name = "colorsPerChannel", default = 4, min = 2, max = 99999, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	float n = max( v_UserData.x, 1.0 );
	return ( floor( n * c ) / n ) * v_ColorScale;
}
]==],
}
