-- filter.wobble: the vertices sway up and down with time.
return {
	language = "glsl",
	category = "filter",
	name = "wobble",
	isTimeDependent = true,
	vertexData = {
		{ name = "amplitude", default = 10, index = 0 },
	},

	vertex = [==[
P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	P_POSITION vec2 uv = a_TexCoord.xy;
	position.y += sin( 3.0 * u_TotalTime + uv.x ) * a_UserData.x * uv.y;
	return position;
}
]==],
}
