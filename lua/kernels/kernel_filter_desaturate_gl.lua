-- filter.desaturate: mixes the colour towards its luminance.
return {
	language = "glsl",
	category = "filter",
	name = "desaturate",
	vertexData = {
		{ name = "intensity", default = 0.5, min = 0, max = 1, index = 0 },
	},

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 colour = texture2D( u_FillSampler0, texCoord ) * v_ColorScale;
	P_COLOR float l = dot( colour.rgb, vec3( 0.2125, 0.7154, 0.0721 ) );
	colour.rgb = mix( colour.rgb, vec3( l ), v_UserData.x );
	return colour;
}
]==],
}
