// Render types, uniforms, resource names and program headers: the tables and
// conversions other parts of the engine and the Lua names depend on.
#include "Vun_BlendMode.h"
#include "Vun_CPUResource.h"
#include "Vun_Program.h"
#include "Vun_RGBA.h"
#include "Vun_RenderTypes.h"
#include "Vun_Uniform.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using Vun::BlendMode;
using Vun::RenderTypes;

// Factors are looked up in reverse: a mode built from a type and an alpha convention must lead
// back to that type when asked with the same convention. A new blend type whose factors equal
// those of an existing one breaks this round trip and needs an exception here.
TEST(RenderTypes, EveryBlendTypeIsFoundAgainFromItsFactors)
{
	for (int type = 0; type < RenderTypes::kNumBlendTypes; ++type)
	{
		for (bool premultiplied : { true, false })
		{
			int expected = type;
			// These two build the same factors as kNormal, so the lookup can only answer kNormal
			// for them.
			if (RenderTypes::kSrcOver == type || RenderTypes::kCustom == type) { expected = RenderTypes::kNormal; }
			EXPECT_EQ(RenderTypes::BlendTypeForBlendMode(BlendMode(type, premultiplied), premultiplied), expected)
				<< RenderTypes::StringForBlendType(static_cast<RenderTypes::BlendType>(type))
				<< (premultiplied ? " premultiplied" : " straight");
		}
	}
	// The premultiplied "add" asked as straight alpha is no known type.
	EXPECT_EQ(RenderTypes::BlendTypeForBlendMode(BlendMode(RenderTypes::kAdd, true), false), RenderTypes::kCustom);
	// Each pair of factors is an ordinary one, but (one, zero) together with (one, one) belongs to
	// no type, so the lookup has to compare all four.
	const BlendMode mixed(BlendMode::kOne, BlendMode::kZero, BlendMode::kOne, BlendMode::kOne);
	EXPECT_EQ(RenderTypes::BlendTypeForBlendMode(mixed, true), RenderTypes::kCustom);
	EXPECT_EQ(BlendMode(), BlendMode(RenderTypes::kNormal, true));
}

// Unknown names, null and out-of-range numbers do not fail in the RenderTypes tables; they give
// the default entry. Scripts with a misspelt name therefore get a default silently, and changing
// which entry is the default changes how they draw.
TEST(RenderTypes, NamesAreCaseSensitiveAndFallBackToTheFirstEntry)
{
	EXPECT_EQ(RenderTypes::BlendTypeForString("Add"), RenderTypes::kNormal);
	EXPECT_EQ(RenderTypes::BlendTypeForString("dstAtop"), RenderTypes::kDstAtop);
	// 17 lies outside the enum, and the table must be guarded against it rather than indexed with
	// it.
	EXPECT_STREQ(RenderTypes::StringForBlendType(static_cast<RenderTypes::BlendType>(17)), "normal");
	EXPECT_EQ(RenderTypes::BlendEquationForString(nullptr), RenderTypes::kAddEquation);
	EXPECT_STREQ(RenderTypes::StringForBlendEquation(RenderTypes::kDisabledEquation), "disabled");
	EXPECT_EQ(RenderTypes::TextureFilterForString("nearest"), RenderTypes::kNearestTextureFilter);
	EXPECT_STREQ(RenderTypes::StringForTextureFilter(static_cast<RenderTypes::TextureFilter>(5)), "linear");
	EXPECT_EQ(RenderTypes::TextureWrapForString("mirroredRepeat"), RenderTypes::kMirroredRepeatWrap);
	EXPECT_EQ(RenderTypes::TextureWrapForString("bogus"), RenderTypes::kClampToEdgeWrap);

	// BlendMode reports misses in its own way: an unknown name gives kUnknown and an unknown
	// number a null string, which callers have to check, while an unknown GL constant gives kZero
	// and cannot be told from a real GL_ZERO.
	EXPECT_EQ(BlendMode::ParamForString(nullptr), BlendMode::kUnknown);
	EXPECT_EQ(BlendMode::ParamForString("oneMinusDstAlpha"), BlendMode::kOneMinusDstAlpha);
	EXPECT_EQ(BlendMode::StringForParam(static_cast<BlendMode::Param>(11)), nullptr);
	EXPECT_EQ(BlendMode::ParamForGLenum(GL_DST_COLOR), BlendMode::kDstColor);
	EXPECT_EQ(BlendMode::ParamForGLenum(0x1234), BlendMode::kZero);
}

// The two enums must be converted by name and not by a cast, since equal numbers do not mean equal
// filters. Values outside either enum end at linear or clamp to edge.
TEST(RenderTypes, FilterNumberingsRunOppositeWaysAndConvert)
{
	EXPECT_EQ(RenderTypes::Convert(RenderTypes::kNearestTextureFilter), Vun::Texture::kNearest);
	EXPECT_EQ(RenderTypes::Convert(RenderTypes::kLinearTextureFilter), Vun::Texture::kLinear);
	EXPECT_EQ(RenderTypes::Convert(static_cast<RenderTypes::TextureFilter>(7)), Vun::Texture::kLinear);
	EXPECT_EQ(RenderTypes::Convert(Vun::Texture::kNearest), RenderTypes::kNearestTextureFilter);
	EXPECT_EQ(RenderTypes::Convert(RenderTypes::kMirroredRepeatWrap), Vun::Texture::kMirroredRepeatWrap);
	EXPECT_EQ(RenderTypes::Convert(Vun::Texture::kRepeatWrap), RenderTypes::kRepeatWrap);
	EXPECT_EQ(RenderTypes::Convert(static_cast<Vun::Texture::Wrap>(9)), RenderTypes::kClampToEdgeWrap);
}

// The product is shifted right by 8, and a factor of 255 has to leave the alpha as it is. With 254
// the result is 255 * 254 = 64770, and 64770 >> 8 = 253, where a division by 255 would give 254.
TEST(RenderTypes, ColourAlphaUsesAShiftNotADivision)
{
	Vun::RGBA c = { 200, 100, 50, 255 };
	c.ModulateAlpha(255);
	EXPECT_EQ(c.a, 255);
	c.ModulateAlpha(254);
	EXPECT_EQ(c.a, 253);
	Vun::RGBA half = { 200, 100, 50, 128 };
	half.ModulateAlpha(128);
	// 128 * 128 = 16384, and 16384 >> 8 = 64. The colours are untouched until PremultiplyAlpha,
	// which then uses this new alpha: 200 * 64 >> 8 = 50 and 100 * 64 >> 8 = 25.
	EXPECT_EQ(half.a, 64);
	half.PremultiplyAlpha();
	EXPECT_EQ(half.r, 50);
	EXPECT_EQ(half.g, 25);
	EXPECT_EQ(Vun::RGBA::FromPacked(0x80402010u).Packed(), 0x80402010u);
	// Red sits in the lowest byte of the packed value.
	EXPECT_EQ(Vun::RGBA::FromPacked(0x80402010u).r, 0x10);
}

TEST(RenderTypes, Matrices)
{
	float view[16];
	// An eye half a unit up the z axis looking at the origin needs no rotation, only a shift of
	// -0.5 in z.
	Vun::CreateViewMatrix(0, 0, 0.5f, 0, 0, 0, 0, 1, 0, view);
	for (int i = 0; i < 16; ++i)
	{
		// Index 14 holds the z translation, so the matrix is stored by columns; the multiples of 5
		// (0, 5, 10, 15) are the diagonal.
		const float expected = (i == 14) ? -0.5f : ((i % 5 == 0) ? 1.0f : 0.0f);
		EXPECT_NEAR(view[i], expected, 1e-6f) << i;
	}

	float ortho[16];
	// Bottom is 480 and top 0, so y grows downwards in content space: the corner (320, 480) is the
	// lower right one and lands on clip (1, -1).
	Vun::CreateOrthoMatrix(0, 320, 480, 0, -1, 1, ortho);
	const float corner[4] = { 320, 480, 0, 1 };
	float clip[4];
	Vun::MultiplyVec4Mat4(corner, ortho, clip);
	EXPECT_FLOAT_EQ(clip[0], 1.0f);
	EXPECT_FLOAT_EQ(clip[1], -1.0f);
	float window[2];
	// Window coordinates start at the bottom: x = (1 + 1) / 2 * 320 = 320 and y = (-1 + 1) / 2 *
	// 480 = 0.
	Vun::ClipToWindow(clip, 320, 480, window);
	EXPECT_FLOAT_EQ(window[0], 320.0f);
	EXPECT_FLOAT_EQ(window[1], 0.0f);

	// out = a x b: translation after scale moves the scaled point.
	float t[9], s[9], m[9];
	Vun::Translation3x3(10, 20, t);
	Vun::Scale3x3(2, 3, s);
	// The right-hand factor acts first: (1 * 2 + 10, 1 * 3 + 20) = (12, 23). Swapped factors would
	// give (22, 63).
	Vun::Multiply3x3(t, s, m);
	const float p[3] = { 1, 1, 1 };
	float q[3];
	Vun::MultiplyVec3Mat3(p, m, q);
	EXPECT_FLOAT_EQ(q[0], 12.0f);
	EXPECT_FLOAT_EQ(q[1], 23.0f);

	float r[9];
	// The angle is in degrees, unlike the field of view below, which is in radians.
	Vun::Rotation3x3(90, r);
	Vun::MultiplyVec3Mat3(p, r, q);
	EXPECT_NEAR(q[0], -1.0f, 1e-6f);
	EXPECT_NEAR(q[1], 1.0f, 1e-6f);

	float persp[16];
	// With a field of view of 90 degrees the y scale is 1 / tan(45°) = 1, and the aspect of 2
	// halves it for x. Near 1 and far 3 give (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3.
	Vun::CreatePerspectiveMatrix(static_cast<float>(M_PI / 2), 2.0f, 1.0f, 3.0f, persp);
	EXPECT_NEAR(persp[0], 0.5f, 1e-6f);
	EXPECT_NEAR(persp[5], 1.0f, 1e-6f);
	EXPECT_FLOAT_EQ(persp[10], -2.0f);
	EXPECT_FLOAT_EQ(persp[11], -1.0f);
	EXPECT_FLOAT_EQ(persp[14], -3.0f);
}

TEST(Uniform, DataTypesAndValues)
{
	// "mat2" is not a supported name; like null it falls back to a scalar with one value.
	const struct { const char* name; Vun::Uniform::DataType type; std::uint32_t values; } cases[] = {
		{ "scalar", Vun::Uniform::kScalar, 1 }, { "vec2", Vun::Uniform::kVec2, 2 }, { "vec3", Vun::Uniform::kVec3, 3 },
		{ "vec4", Vun::Uniform::kVec4, 4 }, { "mat3", Vun::Uniform::kMat3, 9 }, { "mat4", Vun::Uniform::kMat4, 16 },
		{ "mat2", Vun::Uniform::kScalar, 1 }, { nullptr, Vun::Uniform::kScalar, 1 },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(Vun::Uniform::DataTypeForString(c.name), c.type) << (c.name ? c.name : "null");
		EXPECT_EQ(Vun::Uniform::GetNumValues(Vun::Uniform::DataTypeForString(c.name)), c.values);
	}
	// A number past the last type has no values at all, instead of the scalar fallback that names
	// get.
	EXPECT_EQ(Vun::Uniform::GetNumValues(static_cast<Vun::Uniform::DataType>(6)), 0u);

	// Four values into a scalar write only the one it holds.
	Vun::Uniform scalar(nullptr, Vun::Uniform::kScalar);
	scalar.SetValue(1, 2, 3, 4);
	// The -1 values are markers: GetValue must leave the outputs that the type does not have
	// untouched.
	float a = 0, b = -1, c = -1, d = -1;
	scalar.GetValue(a, b, c, d);
	EXPECT_EQ(a, 1.0f);
	EXPECT_EQ(b, -1.0f);
	EXPECT_EQ(scalar.GetSizeInBytes(), 4u);

	EXPECT_STREQ(Vun::CPUResource::StringForType(Vun::CPUResource::kUniform), "uniform");
	EXPECT_EQ(Vun::CPUResource::StringForType(Vun::CPUResource::kVideoTexture), nullptr);
}

TEST(ProgramHeader, HeaderTextsAndPrecisions)
{
	Vun::ProgramHeader header;
	// The whole text is compared, tabs and blank lines included, so a change of a default
	// precision or of the layout shows up here.
	EXPECT_STREQ(Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, header),
		"\n#define P_DEFAULT\thighp\n#define P_RANDOM\thighp\n#define P_POSITION\tmediump\n"
		"#define P_NORMAL\tmediump\n#define P_UV\t\tmediump\n#define P_COLOR\tlowp\n\n");

	// Kept as a std::string so that the later comparison is by text and not by pointer. The
	// desktop text must stay the same after the precisions change, as it does not depend on them.
	const std::string desktop = Vun::Program::HeaderForLanguage(Vun::Program::kOpenGL, header);
	header.SetPrecision(Vun::ProgramHeader::kLow);
	EXPECT_EQ(desktop, Vun::Program::HeaderForLanguage(Vun::Program::kOpenGL, header));
	EXPECT_EQ(desktop.rfind("#version 110\n", 0), 0u);

	const std::string low = Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, header);
	EXPECT_EQ(low.find("highp"), std::string::npos);
	EXPECT_EQ(low.find("mediump"), std::string::npos);

	// An invalid precision and a type outside the enum are both ignored, so the text remains the
	// all-low one.
	header.SetPrecision(Vun::ProgramHeader::kInvalid);
	header.SetPrecision(static_cast<Vun::ProgramHeader::Type>(6), Vun::ProgramHeader::kHigh);
	EXPECT_EQ(low, Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, header));
	header.SetPrecision(Vun::ProgramHeader::kUV, Vun::ProgramHeader::kHigh);
	EXPECT_EQ(header.GetPrecision(Vun::ProgramHeader::kUV), Vun::ProgramHeader::kHigh);

	EXPECT_EQ(Vun::ProgramHeader::TypeForString("P_UV"), Vun::ProgramHeader::kUV);
	// A miss gives -1, which must not be used as an index; the match is case sensitive.
	EXPECT_EQ(Vun::ProgramHeader::TypeForString("P_uv"), -1);
	EXPECT_EQ(Vun::ProgramHeader::PrecisionForString(nullptr), Vun::ProgramHeader::kInvalid);
	EXPECT_STREQ(Vun::ProgramHeader::StringForPrecision(Vun::ProgramHeader::kMedium), "mediump");
	EXPECT_EQ(Vun::ProgramHeader::StringForPrecision(static_cast<Vun::ProgramHeader::Precision>(3)), nullptr);

	// Eight bytes hold seven characters and the terminator, so a header that is too long is cut
	// but still ends properly.
	char tiny[8];
	header.CopyHeaderSource(Vun::Program::kOpenGL, tiny, sizeof(tiny));
	EXPECT_STREQ(tiny, "#versio");
}

TEST(Program, SourcesAndFactory)
{
	// The final newline does not open a third line.
	EXPECT_EQ(Vun::Program::CountLines("a\nb\n"), 2);
	EXPECT_EQ(Vun::Program::CountLines(nullptr), 0);

	Vun::Program program(nullptr);
	program.SetHeaderSource("header");
	// Null keeps the header that was set before instead of clearing it.
	program.SetHeaderSource(nullptr);
	EXPECT_STREQ(program.GetHeaderSource(), "header");
	EXPECT_EQ(program.GetType(), Vun::CPUResource::kProgram);

	Vun::ProgramFactory factory;
	// Long enough to show that shell and kernel are joined without a cut at some fixed buffer
	// size.
	const std::string longFragment(5000, 'f');
	EXPECT_TRUE(factory.Initialize("v;", longFragment.c_str()));
	// The shells are set once: a second call is refused, and the first pair stays in use, as the
	// sources below show. The shell text comes before the kernel text.
	EXPECT_FALSE(factory.Initialize("x", "y"));
	// The caller owns the program that Create returns.
	std::unique_ptr<Vun::Program> made(factory.Create("VK", "FK"));
	ASSERT_NE(made, nullptr);
	EXPECT_STREQ(made->GetVertexShaderSource(), "v;VK");
	EXPECT_EQ(std::string(made->GetFragmentShaderSource()), longFragment + "FK");

	Vun::ProgramFactory fromFiles;
	// A shell file that cannot be read yields no program, and the failed attempt leaves the
	// factory without shells for the next call.
	EXPECT_EQ(fromFiles.Create("VK", "/nonexistent/shell.vert", "FK", "/nonexistent/shell.frag"), nullptr);
	EXPECT_EQ(fromFiles.Create("VK", "FK"), nullptr) << "no shells loaded";
}
