-- composite.yuv420f: a biplanar video frame (luma, then interleaved chroma)
-- to colour with the BT.709 matrix.
return {
	language = "glsl",
	category = "composite",
	name = "yuv420f",

	fragment = [==[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
	float y = texture2D( u_FillSampler0, texCoord ).r;
	vec2 chroma = texture2D( u_FillSampler1, texCoord ).rg - vec2( 0.5 );
	float cb = chroma.x;
	float cr = chroma.y;
	vec4 rgb = vec4( y + 1.57481 * cr, y - 0.18732 * cb - 0.46813 * cr, y + 1.8556 * cb, 1.0 );
	return rgb * v_ColorScale;
}
]==],
}
