-- filter.opTile: a rotated grid of tiles, each showing the image around its centre scaled.
return {
	language = "glsl",
	category = "filter",
	name = "opTile",
	vertexData = {
		{ name = "numPixels", default = 8, min = 0, max = 99999, index = 0 },		{ name = "angle", default = 0, min = 0, max = 360, index = 1 },		{ name = "scale", default = 2.8, min = 0, max = 99999, index = 2 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 slot = max( u_TexelSize.zw * v_UserData.x, vec2( 0.000001 ) );
	float a = radians( v_UserData.y );
	float cs = cos( a );
	float sn = sin( a );
	P_UV vec2 p = texCoord - vec2( 0.5 );
	P_UV vec2 tc = vec2( p.x * cs + p.y * sn, -p.x * sn + p.y * cs ) + vec2( 0.5 );
	P_UV vec2 centre = slot / 2.0 + floor( tc / slot ) * slot;
	return texture2D( u_FillSampler0, mix( centre, tc, v_UserData.z ) ) * v_ColorScale;
}
]==],
}
