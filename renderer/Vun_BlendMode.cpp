/*
 * Translates blend factors between script names, GL constants and Param, and works out the four
 * factors for a blend type. Colour and alpha have separate source and destination factors. The
 * premultiplied flag affects just add, screen and the normal case.
 */
#include "Vun_BlendMode.h"
#include "Vun_RenderTypes.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace Vun
{

namespace
{

// Indexed by Param, so the order must follow the enum and there must be kNumParams entries.
const char* const kParamNames[] = {
	"zero", "one", "srcColor", "oneMinusSrcColor", "dstColor", "oneMinusDstColor",
	"srcAlpha", "oneMinusSrcAlpha", "dstAlpha", "oneMinusDstAlpha", "srcAlphaSaturate"
};

} // namespace

const char* BlendMode::StringForParam(Param param)
{
	if (param < kZero || param >= kNumParams) { return nullptr; }
	return kParamNames[param];
}

BlendMode::Param BlendMode::ParamForString(const char* name)
{
	if (name)
	{
		for (int i = 0; i < kNumParams; ++i)
		{
			if (0 == std::strcmp(name, kParamNames[i])) { return static_cast<Param>(i); }
		}
	}
	return kUnknown;
}

// An unrecognized factor becomes kZero, just as GL_ZERO does, so callers cannot tell them apart.
BlendMode::Param BlendMode::ParamForGLenum(std::uint32_t glFactor)
{
	switch (glFactor)
	{
		case GL_ONE: return kOne;
		case GL_SRC_COLOR: return kSrcColor;
		case GL_ONE_MINUS_SRC_COLOR: return kOneMinusSrcColor;
		case GL_DST_COLOR: return kDstColor;
		case GL_ONE_MINUS_DST_COLOR: return kOneMinusDstColor;
		case GL_SRC_ALPHA: return kSrcAlpha;
		case GL_ONE_MINUS_SRC_ALPHA: return kOneMinusSrcAlpha;
		case GL_DST_ALPHA: return kDstAlpha;
		case GL_ONE_MINUS_DST_ALPHA: return kOneMinusDstAlpha;
		case GL_SRC_ALPHA_SATURATE: return kSrcAlphaSaturate;
		default: return kZero;
	}
}

BlendMode::BlendMode()
:	fSrcColor(kOne), fDstColor(kOneMinusSrcAlpha), fSrcAlpha(kOne), fDstAlpha(kOneMinusSrcAlpha)
{
}

BlendMode::BlendMode(Param srcColor, Param dstColor, Param srcAlpha, Param dstAlpha)
:	fSrcColor(srcColor), fDstColor(dstColor), fSrcAlpha(srcAlpha), fDstAlpha(dstAlpha)
{
}

BlendMode::BlendMode(std::int32_t blendType, bool premultiplied)
:	BlendMode()
{
	Param s = kOne, d = kOneMinusSrcAlpha, sa = kOne, da = kOneMinusSrcAlpha;
	switch (blendType)
	{
		case RenderTypes::kAdd:
			// Premultiplied colour already contains its alpha. Straight colour 0.8 at alpha 0.5
			// must be scaled to add 0.4.
			if (premultiplied) { s = kOne; d = kOne; sa = kOne; da = kOne; }
			else { s = kSrcAlpha; d = kOne; sa = kSrcAlpha; da = kOne; }
			break;
		case RenderTypes::kScreen:
			s = sa = premultiplied ? kOne : kSrcAlpha;
			// Gives s + d * (1 - s): 0.5 on 0.5 makes 0.75.
			d = da = kOneMinusSrcColor;
			break;
		// An opaque source gives s * d, and a premultiplied source of zero leaves the destination
		// unchanged.
		case RenderTypes::kMultiply: s = sa = kDstColor; d = da = kOneMinusSrcAlpha; break;
		case RenderTypes::kClear: s = sa = kZero; d = da = kZero; break;
		case RenderTypes::kSrc: s = sa = kOne; d = da = kZero; break;
		case RenderTypes::kDst: s = sa = kZero; d = da = kOne; break;
		case RenderTypes::kDstOver: s = sa = kOneMinusDstAlpha; d = da = kOne; break;
		case RenderTypes::kSrcIn: s = sa = kDstAlpha; d = da = kZero; break;
		case RenderTypes::kDstIn: s = sa = kZero; d = da = kSrcAlpha; break;
		case RenderTypes::kSrcOut: s = sa = kOneMinusDstAlpha; d = da = kZero; break;
		case RenderTypes::kDstOut: s = sa = kZero; d = da = kOneMinusSrcAlpha; break;
		case RenderTypes::kSrcAtop: s = sa = kDstAlpha; d = da = kOneMinusSrcAlpha; break;
		case RenderTypes::kDstAtop: s = sa = kOneMinusDstAlpha; d = da = kSrcAlpha; break;
		case RenderTypes::kXor: s = sa = kOneMinusDstAlpha; d = da = kOneMinusSrcAlpha; break;
		case RenderTypes::kSrcOver:
		default: // normal, custom and any other value
			s = premultiplied ? kOne : kSrcAlpha;
			d = kOneMinusSrcAlpha;
			// Alpha is not scaled by itself: 0.5 over 0.5 gives 0.5 + 0.25 = 0.75, where kSrcAlpha
			// would give 0.5.
			sa = kOne;
			da = kOneMinusSrcAlpha;
			break;
	}
	fSrcColor = s;
	fDstColor = d;
	fSrcAlpha = sa;
	fDstAlpha = da;
}

} // namespace Vun
