// The four blend factors of a draw and the factors of every blend type.
#pragma once

#include <cstdint>

namespace Vun
{

class BlendMode
{
	public:
		typedef enum _Param : std::uint8_t
		{
			kZero = 0,
			kOne,
			kSrcColor,
			kOneMinusSrcColor,
			kDstColor,
			kOneMinusDstColor,
			kSrcAlpha,
			kOneMinusSrcAlpha,
			kDstAlpha,
			kOneMinusDstAlpha,
			kSrcAlphaSaturate,

			kNumParams,
			kUnknown = 12
		}
		Param;

	public:
		static const char* StringForParam(Param param);
		static Param ParamForString(const char* name);
		static Param ParamForGLenum(std::uint32_t glFactor);

	public:
		// (one, oneMinusSrcAlpha, one, oneMinusSrcAlpha)
		BlendMode();
		BlendMode(Param srcColor, Param dstColor, Param srcAlpha, Param dstAlpha);
		// The factors of a blend type (RenderTypes::BlendType).
		BlendMode(std::int32_t blendType, bool premultipliedAlpha);

		bool operator==(const BlendMode& rhs) const
		{
			return fSrcColor == rhs.fSrcColor && fDstColor == rhs.fDstColor
				&& fSrcAlpha == rhs.fSrcAlpha && fDstAlpha == rhs.fDstAlpha;
		}
		bool operator!=(const BlendMode& rhs) const { return !(*this == rhs); }

	public:
		Param fSrcColor;
		Param fDstColor;
		Param fSrcAlpha;
		Param fDstAlpha;
};

} // namespace Vun
