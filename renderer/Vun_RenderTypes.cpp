/*
 * Translates render-state values to and from their script names and texture values, names the
 * blend type that a set of blend factors amounts to, and does the renderer's matrix arithmetic.
 * The name functions of both directions share two helpers that search or index one table per enum,
 * so table order and enum order must agree. The matrix functions keep no state and write into
 * arrays the caller owns. They treat vectors as columns, so in a product the right-hand matrix
 * acts first: projection times view takes a point through the view, then the projection, and
 * ClipToWindow finishes the path to pixels.
 */
#include "Vun_RenderTypes.h"

#include <cmath>
#include <cstring>

namespace Vun
{

namespace
{

// Enum values index this table: "srcIn" is entry 9 and kSrcIn is 9. A new enum value needs its
// name at the same position, since the lookups are bounded by kNumBlendTypes, not by the table's
// own length.
const char* const kBlendTypeNames[] = {
	"normal", "add", "screen", "multiply", "clear", "src", "dst", "srcOver", "dstOver",
	"srcIn", "dstIn", "srcOut", "dstOut", "srcAtop", "dstAtop", "xor", "custom"
};
const char* const kBlendEquationNames[] = { "add", "subtract", "reverseSubtract", "disabled" };
const char* const kTextureFilterNames[] = { "linear", "nearest" };
const char* const kTextureWrapNames[] = { "clampToEdge", "repeat", "mirroredRepeat" };

// Position of name in names, or 0 (the first entry) for null or unknown names.
int IndexForName(const char* name, const char* const* names, int count)
{
	if (name)
	{
		for (int i = 0; i < count; ++i)
		{
			if (0 == std::strcmp(name, names[i])) { return i; }
		}
	}
	return 0;
}

const char* NameForIndex(int index, const char* const* names, int count)
{
	// An index that is negative or too large reads entry 0 instead of memory outside the table.
	return names[(index >= 0 && index < count) ? index : 0];
}

} // namespace

const char* RenderTypes::StringForBlendType(BlendType type)
{
	return NameForIndex(type, kBlendTypeNames, kNumBlendTypes);
}

RenderTypes::BlendType RenderTypes::BlendTypeForString(const char* name)
{
	return static_cast<BlendType>(IndexForName(name, kBlendTypeNames, kNumBlendTypes));
}

const char* RenderTypes::StringForBlendEquation(BlendEquation equation)
{
	return NameForIndex(equation, kBlendEquationNames, kNumBlendEquations);
}

RenderTypes::BlendEquation RenderTypes::BlendEquationForString(const char* name)
{
	return static_cast<BlendEquation>(IndexForName(name, kBlendEquationNames, kNumBlendEquations));
}

RenderTypes::TextureFilter RenderTypes::TextureFilterForString(const char* name)
{
	return static_cast<TextureFilter>(IndexForName(name, kTextureFilterNames, kNumTextureFilters));
}

const char* RenderTypes::StringForTextureFilter(TextureFilter filter)
{
	return NameForIndex(filter, kTextureFilterNames, kNumTextureFilters);
}

RenderTypes::TextureWrap RenderTypes::TextureWrapForString(const char* name)
{
	return static_cast<TextureWrap>(IndexForName(name, kTextureWrapNames, kNumTextureWraps));
}

const char* RenderTypes::StringForTextureWrap(TextureWrap wrap)
{
	return NameForIndex(wrap, kTextureWrapNames, kNumTextureWraps);
}

Texture::Filter RenderTypes::Convert(TextureFilter filter)
{
	return kNearestTextureFilter == filter ? Texture::kNearest : Texture::kLinear;
}

RenderTypes::TextureFilter RenderTypes::Convert(Texture::Filter filter)
{
	return Texture::kNearest == filter ? kNearestTextureFilter : kLinearTextureFilter;
}

Texture::Wrap RenderTypes::Convert(TextureWrap wrap)
{
	switch (wrap)
	{
		case kRepeatWrap: return Texture::kRepeatWrap;
		case kMirroredRepeatWrap: return Texture::kMirroredRepeatWrap;
		default: return Texture::kClampToEdgeWrap;
	}
}

RenderTypes::TextureWrap RenderTypes::Convert(Texture::Wrap wrap)
{
	switch (wrap)
	{
		case Texture::kRepeatWrap: return kRepeatWrap;
		case Texture::kMirroredRepeatWrap: return kMirroredRepeatWrap;
		default: return kClampToEdgeWrap;
	}
}

// The first match wins, so a mode that equals both one of these four and a Porter-Duff type is
// reported as one of the four. The premultiplied flag matters only for this loop; the fallback
// compares with premultiplied factors whatever the caller passed.
RenderTypes::BlendType RenderTypes::BlendTypeForBlendMode(const BlendMode& mode, bool premultiplied)
{
	const BlendType types[] = { kNormal, kAdd, kScreen, kMultiply };
	for (BlendType type : types)
	{
		if (mode == BlendMode(type, premultiplied)) { return type; }
	}
	return PorterDuffForBlendMode(mode);
}

RenderTypes::BlendType RenderTypes::PorterDuffForBlendMode(const BlendMode& mode)
{
	// Modes with separate colour and alpha factors are custom without a search.
	if (mode.fSrcColor != mode.fSrcAlpha || mode.fDstColor != mode.fDstAlpha) { return kCustom; }
	// Relies on kClear to kXor being consecutive in the enum.
	for (int type = kClear; type <= kXor; ++type)
	{
		if (mode == BlendMode(type, true)) { return static_cast<BlendType>(type); }
	}
	return kCustom;
}

void Translation3x3(float tx, float ty, float out[9])
{
	// Each group of three is a column, so the offsets sit at 6 and 7.
	const float m[9] = { 1, 0, 0, 0, 1, 0, tx, ty, 1 };
	std::memcpy(out, m, sizeof(m));
}

void Scale3x3(float sx, float sy, float out[9])
{
	const float m[9] = { sx, 0, 0, 0, sy, 0, 0, 0, 1 };
	std::memcpy(out, m, sizeof(m));
}

void Rotation3x3(float degrees, float out[9])
{
	const double radians = degrees * M_PI / 180.0;
	const float c = static_cast<float>(std::cos(radians));
	const float s = static_cast<float>(std::sin(radians));
	// A positive angle turns x towards y: at 90 degrees (1, 0) goes to about (0, 1).
	const float m[9] = { c, s, 0, -s, c, 0, 0, 0, 1 };
	std::memcpy(out, m, sizeof(m));
}

namespace
{

void MultiplyN(const float* a, const float* b, float* out, int n)
{
	// Collecting the product here lets out be the same array as a or b. Sixteen floats limit n to
	// 4.
	float result[16];
	for (int i = 0; i < n; ++i)
	{
		for (int j = 0; j < n; ++j)
		{
			float sum = 0.0f;
			// Row i, column j lives at i + n * j: for n = 4, row 1 of column 2 is element 9.
			for (int k = 0; k < n; ++k) { sum += a[i + n * k] * b[k + n * j]; }
			result[i + n * j] = sum;
		}
	}
	std::memcpy(out, result, sizeof(float) * n * n);
}

void MultiplyVecN(const float* v, const float* m, float* out, int n)
{
	float result[4];
	for (int i = 0; i < n; ++i)
	{
		float sum = 0.0f;
		for (int k = 0; k < n; ++k) { sum += m[i + n * k] * v[k]; }
		result[i] = sum;
	}
	std::memcpy(out, result, sizeof(float) * n);
}

void Normalize(float v[3])
{
	const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	// A zero vector stays zero, which avoids dividing by zero.
	if (len > 0.0f) { v[0] /= len; v[1] /= len; v[2] /= len; }
}

// Writes out while still reading a and b, so out must not overlap either.
void Cross(const float a[3], const float b[3], float out[3])
{
	out[0] = a[1] * b[2] - a[2] * b[1];
	out[1] = a[2] * b[0] - a[0] * b[2];
	out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3])
{
	return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

void Multiply3x3(const float a[9], const float b[9], float out[9]) { MultiplyN(a, b, out, 3); }
void Multiply4x4(const float a[16], const float b[16], float out[16]) { MultiplyN(a, b, out, 4); }
void MultiplyVec3Mat3(const float v[3], const float m[9], float out[3]) { MultiplyVecN(v, m, out, 3); }
void MultiplyVec4Mat4(const float v[4], const float m[16], float out[4]) { MultiplyVecN(v, m, out, 4); }

void ClipToWindow(const float clip[4], float width, float height, float out[2])
{
	// Divides by w, then maps -1..1 to 0..width: x = 0.5 with w = 1 and width 800 gives 600. A w
	// of zero has no window position, and the viewport's own x and y are not added.
	out[0] = (clip[0] / clip[3] * 0.5f + 0.5f) * width;
	out[1] = (clip[1] / clip[3] * 0.5f + 0.5f) * height;
}

void CreateViewMatrix(float eyeX, float eyeY, float eyeZ,
	float centreX, float centreY, float centreZ,
	float upX, float upY, float upZ, float out[16])
{
	const float eye[3] = { eyeX, eyeY, eyeZ };
	float f[3] = { centreX - eyeX, centreY - eyeY, centreZ - eyeZ };
	Normalize(f);
	float up[3] = { upX, upY, upZ };
	Normalize(up);
	float s[3];
	// If up is parallel to the viewing direction this product is zero, Normalize leaves it so, and
	// the matrix flattens x and y.
	Cross(f, up, s);
	Normalize(s);
	float u[3];
	// Already of unit length, as s and f are perpendicular unit vectors.
	Cross(s, f, u);

	out[0] = s[0]; out[4] = s[1]; out[8] = s[2];
	out[1] = u[0]; out[5] = u[1]; out[9] = u[2];
	out[2] = -f[0]; out[6] = -f[1]; out[10] = -f[2];
	out[3] = out[7] = out[11] = 0.0f;
	// Moves the eye to the origin: an eye at (0, 0, 5) looking at the origin puts the origin at z
	// = -5.
	out[12] = -Dot(s, eye);
	out[13] = -Dot(u, eye);
	out[14] = Dot(f, eye);
	out[15] = 1.0f;
}

void CreateOrthoMatrix(float left, float right, float bottom, float top, float zNear, float zFar, float out[16])
{
	std::memset(out, 0, sizeof(float) * 16);
	// Opposite bounds must differ, as each pair is a divisor. With left 0 and right 800, x = 800
	// becomes 800 * 0.0025 - 1 = 1.
	out[0] = 2.0f / (right - left);
	out[5] = 2.0f / (top - bottom);
	out[10] = -2.0f / (zFar - zNear);
	out[12] = -(right + left) / (right - left);
	out[13] = -(top + bottom) / (top - bottom);
	out[14] = -(zFar + zNear) / (zFar - zNear);
	out[15] = 1.0f;
}

void CreatePerspectiveMatrix(float fovY, float aspect, float zNear, float zFar, float out[16])
{
	std::memset(out, 0, sizeof(float) * 16);
	// The angle is in radians.
	const float t = std::tan(fovY / 2.0f);
	out[0] = 1.0f / (t * aspect);
	out[5] = 1.0f / t;
	out[10] = -(zNear + zFar) / (zFar - zNear);
	// Makes w equal to -z, so the later division shrinks distant points. With zNear 1 and zFar 3,
	// z = -1 ends at depth -1 and z = -3 at 1.
	out[11] = -1.0f;
	out[14] = -2.0f * zFar * zNear / (zFar - zNear);
}

} // namespace Vun
