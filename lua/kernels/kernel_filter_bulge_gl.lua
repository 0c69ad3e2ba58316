-- filter.bulge: samples along the radius raised to a power, bulging or pinching the middle.
return {
	language = "glsl",
	category = "filter",
	name = "bulge",
	vertexData = {
		{ name = "intensity", default = 1, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_UV vec2 m = texCoord - vec2( 0.5 );
	P_UV float r = length( m );
	P_UV float angle = atan( m.x, m.y );
	P_UV float l = pow( r, v_UserData.x );
	P_UV vec2 at = vec2( l * sin( angle ) + 0.5, l * cos( angle ) + 0.5 );
	return texture2D( u_FillSampler0, at ) * v_ColorScale;
}
]==],
}
