-- filter.color: the paint colour alone, no texture. Plain colour paints draw
-- with it.
return {
	language = "glsl",
	category = "filter",
	name = "color",

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	return v_ColorScale;
}
]==],
}
