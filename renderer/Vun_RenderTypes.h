// Render-state enumerations with their Lua names, conversions to the texture
// values, and the 3 x 3 / 4 x 4 matrix helpers (column-major) of the renderer.
#pragma once

#include "Vun_BlendMode.h"
#include "Vun_Texture.h"

#include <cstdint>

namespace Vun
{

// Holds only enums and static functions, so it needs no instance. Each enum counts up from 0 and
// ends in a kNum value that serves as the bound of its name table.
class RenderTypes
{
	public:
		typedef enum _BlendType : std::int32_t
		{
			kNormal = 0,
			kAdd,
			kScreen,
			kMultiply,
			// From here to kXor the values must stay consecutive, because PorterDuffForBlendMode
			// walks this range.
			kClear,
			kSrc,
			kDst,
			kSrcOver,
			kDstOver,
			kSrcIn,
			kDstIn,
			kSrcOut,
			kDstOut,
			kSrcAtop,
			kDstAtop,
			kXor,
			// The answer for factors that match no listed type.
			kCustom,

			kNumBlendTypes
		}
		BlendType;

		typedef enum _BlendEquation : std::int32_t
		{
			kAddEquation = 0,
			kSubtractEquation,
			kReverseSubtractEquation,
			// The renderer switches blending off for this value and on again when a draw leaves
			// it.
			kDisabledEquation,

			kNumBlendEquations
		}
		BlendEquation;

		typedef enum _TextureFilter : std::int32_t
		{
			// Zero is what an unknown name falls back to, so the first value of each enum doubles
			// as its default.
			kLinearTextureFilter = 0,
			kNearestTextureFilter,

			kNumTextureFilters
		}
		TextureFilter;

		typedef enum _TextureWrap : std::int32_t
		{
			kClampToEdgeWrap = 0,
			kRepeatWrap,
			kMirroredRepeatWrap,

			kNumTextureWraps
		}
		TextureWrap;

	public:
		static const char* StringForBlendType(BlendType type);
		// Matching is exact and case-sensitive; an unknown name gives kNormal, not kCustom.
		static BlendType BlendTypeForString(const char* name);
		static const char* StringForBlendEquation(BlendEquation equation);
		static BlendEquation BlendEquationForString(const char* name);
		static TextureFilter TextureFilterForString(const char* name);
		static const char* StringForTextureFilter(TextureFilter filter);
		static TextureWrap TextureWrapForString(const char* name);
		static const char* StringForTextureWrap(TextureWrap wrap);

		// The four overloads are picked by argument type alone. Values without a counterpart
		// become linear or clamp to edge.
		static Texture::Filter Convert(TextureFilter filter);
		static TextureFilter Convert(Texture::Filter filter);
		static Texture::Wrap Convert(TextureWrap wrap);
		static TextureWrap Convert(Texture::Wrap wrap);

		static BlendType BlendTypeForBlendMode(const BlendMode& mode, bool premultipliedAlpha);
		static BlendType PorterDuffForBlendMode(const BlendMode& mode);
};

void Translation3x3(float tx, float ty, float out[9]);
void Scale3x3(float sx, float sy, float out[9]);
void Rotation3x3(float degrees, float out[9]);
// Computes a times b; out may be one of the inputs.
void Multiply3x3(const float a[9], const float b[9], float out[9]);
void Multiply4x4(const float a[16], const float b[16], float out[16]);
// Despite the argument order, the matrix multiplies v as a column.
void MultiplyVec3Mat3(const float v[3], const float m[9], float out[3]);
void MultiplyVec4Mat4(const float v[4], const float m[16], float out[4]);
void ClipToWindow(const float clip[4], float width, float height, float out[2]);
void CreateViewMatrix(float eyeX, float eyeY, float eyeZ,
	float centreX, float centreY, float centreZ,
	float upX, float upY, float upZ, float out[16]);
// Leaves w at 1 for points given with w = 1, which the renderer requires before it widens the
// viewport or skips a mask.
void CreateOrthoMatrix(float left, float right, float bottom, float top, float zNear, float zFar, float out[16]);
void CreatePerspectiveMatrix(float fovY, float aspect, float zNear, float zFar, float out[16]);

} // namespace Vun
