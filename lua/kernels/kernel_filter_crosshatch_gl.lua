-- filter.crosshatch: ink lines on up to four diagonals, more of them the darker the texel. A grain below 1 cannot space lines (the modulo would be by zero) and draws 10-pixel spacing.
return {
	language = "glsl",
	category = "filter",
	name = "crosshatch",
	vertexData = {
		{ name = "grain", default = 0, min = 0, max = 99999, index = 0 },
	},

	vertex = [==[
P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	float grain = floor( a_UserData.x );
	v_UserData.x = grain < 1.0 ? 10.0 : grain;
	return position;
}
]==],

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 c = texture2D( u_FillSampler0, texCoord );
	float l = dot( c.rgb, vec3( 0.2125, 0.7154, 0.0721 ) );
	float grain = v_UserData.x;
	vec2 f = gl_FragCoord.xy;
	if ( l < 1.0 && mod( f.x + f.y, grain ) < 1.0 )
	{
		return v_ColorScale;
	}
	if ( l < 0.75 && mod( f.x - f.y, grain ) < 1.0 )
	{
		return v_ColorScale;
	}
	if ( l < 0.5 && mod( f.x + f.y - 5.0, grain ) < 1.0 )
	{
		return v_ColorScale;
	}
	if ( l < 0.25 && mod( f.x - f.y - 5.0, grain ) < 1.0 )
	{
		return v_ColorScale;
	}
	return vec4( 0.0 );
}
]==],
}
