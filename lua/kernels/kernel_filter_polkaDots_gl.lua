-- filter.polkaDots: round dots on a grid, each coloured by the texel at its centre.
return {
	language = "glsl",
	category = "filter",
	name = "polkaDots",
	vertexData = {
		{ name = "numPixels", default = 4, min = 4, max = 99999, index = 0 },		{ name = "dotRadius", default = 1, min = 0, max = 1, index = 1 },		{ name = "aspectRatio", default = 1, min = 0, max = 99999, index = 2 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 slot = max( u_TexelSize.zw * v_UserData.x, vec2( 0.000001 ) );
	float radius = min( slot.x, slot.y ) / 2.0 * v_UserData.y;
	P_UV vec2 tc = vec2( texCoord.x * v_UserData.z, texCoord.y );
	P_UV vec2 centre = slot / 2.0 + floor( tc / slot ) * slot;
	float d = distance( tc, centre );
	float inside = d <= radius ? 1.0 : 0.0;
	float brightness = radius > 0.0 ? 1.0 - pow( 2.0, -10.0 * ( radius - d ) / radius ) : 0.0;
	return texture2D( u_FillSampler0, centre ) * v_ColorScale * inside * brightness;
}
]==],
}
