-- composite.normalMapWith1PointLight: the base lit by one attenuated point
-- light, the surface normals read from the blend texture.
return {
	language = "glsl",
	category = "composite",
	name = "normalMapWith1PointLight",
	uniformData = {
		{ name = "pointLightColor", type = "vec4", default = { 1, 1, 1, 1 }, min = { 0, 0, 0, 0 }, max = { 1, 1, 1, 1 }, index = 0 },
		{ name = "pointLightPos", type = "vec3", default = { 1, 0, 0 }, min = { 0, 0, 0 }, max = { 1, 1, 1 }, index = 1 },
		{ name = "ambientLightIntensity", type = "scalar", default = 0, min = 0, max = 1, index = 2 },
		{ name = "attenuationFactors", type = "vec3", default = { 0.4, 3, 20 }, min = { 0, 0, 0 }, max = { 99999, 99999, 99999 }, index = 3 },
	},

	vertex = [==[
uniform P_COLOR vec4 u_UserData0;

P_POSITION vec2 VertexKernel( P_POSITION vec2 position )
{
	v_UserData = vec4( u_UserData0.rgb * u_UserData0.a, 0.0 );
	return position;
}
]==],

	fragment = [==[
uniform P_UV vec3 u_UserData1;
uniform P_DEFAULT float u_UserData2;
uniform P_DEFAULT vec3 u_UserData3;

P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	P_COLOR vec4 base = texture2D( u_FillSampler0, texCoord );
	P_NORMAL vec3 normal = normalize( texture2D( u_FillSampler1, texCoord ).xyz * 2.0 - 1.0 );
	vec3 toLight = u_UserData1 - vec3( texCoord, 0.0 );
	float d = length( toLight );
	float attenuation = 1.0 / max( u_UserData3.x + u_UserData3.y * d + u_UserData3.z * d * d, 0.00001 );
	vec3 direction = d > 0.0 ? toLight / d : vec3( 0.0 );
	float diffuse = max( dot( direction, normal ), 0.0 ) * attenuation;
	base.rgb *= v_UserData.rgb * ( diffuse + u_UserData2 );
	return base * v_ColorScale;
}
]==],
}
