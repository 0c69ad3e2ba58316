-- composite.normalMapWith1DirLight: the base lit by one directional light,
-- the surface normals read from the blend texture. The light's colour and
-- direction are worked out once per vertex.
return {
	language = "glsl",
	category = "composite",
	name = "normalMapWith1DirLight",
	uniformData = {
		{ name = "dirLightColor", type = "vec4", default = { 1, 1, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 0 },
		{ name = "dirLightDirection", type = "vec3", default = { 1, 0, 0 }, min = { 0, 0, 0 }, max = { 1, 1, 1 }, index = 1 },
		{ name = "ambientLightIntensity", type = "scalar", default = 0, min = 0, max = 1, index = 2 },
	},

	vertex = [==[
uniform P_COLOR vec4 u_UserData0;
uniform P_NORMAL vec3 u_UserData1;

varying P_NORMAL vec3 v_LightDirection;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	v_UserData = vec4( u_UserData0.rgb * u_UserData0.a, 0.0 );
	v_LightDirection = length( u_UserData1 ) > 0.0 ? normalize( u_UserData1 ) : vec3( 0.0 );
	return position;
}
]==],

	fragment = [==[
uniform P_DEFAULT float u_UserData2;

varying P_NORMAL vec3 v_LightDirection;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_NORMAL vec3 normal = normalize( texture2D( u_FillSampler1, texCoord ).xyz * 2.0 - 1.0 );
	P_COLOR float diffuse = max( dot( v_LightDirection, normal ), 0.0 );
	base.rgb *= v_UserData.rgb * ( diffuse + u_UserData2 );
	return base * v_ColorScale;
}
]==],
}
