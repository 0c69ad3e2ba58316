-- filter.swirl: twists the image round its centre, most near the middle.
return {
	language = "glsl",
	category = "filter",
	name = "swirl",
	vertexData = {
		{ name = "intensity", default = 0, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 uv = texCoord - vec2( 0.5 );
	float dist = length( uv );
	P_UV vec2 at = texCoord;
	if ( dist < 1.0 )
	{
		float theta = ( 1.0 - dist ) * ( 1.0 - dist ) * v_UserData.x * 8.0;
		float cs = cos( theta );
		float sn = sin( theta );
		at = vec2( uv.x * cs - uv.y * sn, uv.x * sn + uv.y * cs ) + vec2( 0.5 );
	}
	return texture2D( u_FillSampler0, at ) * v_ColorScale;
}
]==],
}
