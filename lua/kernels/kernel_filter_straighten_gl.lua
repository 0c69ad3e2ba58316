-- filter.straighten: rotates the image inside its frame, scaled so that no corner leaves it.
return {
	language = "glsl",
	category = "filter",
	name = "straighten",
	vertexData = {
		{ name = "width", default = 1, min = 1, max = 99999, index = 0 },		{ name = "height", default = 1, min = 1, max = 99999, index = 1 },		{ name = "angle", default = 0, min = 0, max = 360, index = 2 },
	},

	vertex = [==[
P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	float width = max( a_UserData.x, 0.0001 );
	float height = max( a_UserData.y, 0.0001 );
	float a = radians( a_UserData.z );
	float aspect = width / height;
	float cs = cos( a );
	float sn = sin( a );
	float fit = 1.0 / ( abs( cs ) + max( height / width, width / height ) * abs( sn ) );
	vec2 p = a_TexCoord.xy - vec2( 0.5 );
	p.y /= aspect;
	p *= fit;
	p = vec2( p.x * cs + p.y * sn, -p.x * sn + p.y * cs );
	p += vec2( 0.5, 0.5 / aspect );
	p.y *= aspect;
	v_TexCoord = p;
	return position;
}
]==],
}
