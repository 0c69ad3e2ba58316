/*
 * Checks the GL test context itself: that it reports OpenGL ES 2.0 with the two extensions looked
 * for and has its own frame buffer bound, then that pixels read back from it start at the top row
 * and can be saved as a PNG.
 */
#include "gl_harness.h"

using namespace KestroTest;

TEST(GLHarness, TrueES2ContextWithRequiredExtensions)
{
	KESTRO_REQUIRE_GL(ctx);
	const Vun::GLApi& gl = ctx->GetApi();
	const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
	ASSERT_NE(version, nullptr);
	EXPECT_EQ(std::string(version).rfind("OpenGL ES 2.0", 0), 0u) << version;
	const std::string ext = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
	EXPECT_NE(ext.find("GL_OES_vertex_array_object"), std::string::npos);
	EXPECT_NE(ext.find("GL_EXT_texture_rg"), std::string::npos);
	GLint fb = -1;
	gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
	EXPECT_EQ(static_cast<unsigned>(fb), ctx->GetFrameBuffer());
}

TEST(GLHarness, ReadBackIsTopRowFirstAndPNGIsWritten)
{
	KESTRO_REQUIRE_GL(ctx);
	const Vun::GLApi& gl = ctx->GetApi();
	gl.Disable(GL_SCISSOR_TEST);
	gl.ClearColor(0, 0, 1, 1);
	gl.Clear(GL_COLOR_BUFFER_BIT);
	// Red in the bottom quarter of the GL frame buffer (y from the bottom).
	gl.Enable(GL_SCISSOR_TEST);
	gl.Scissor(0, 0, ctx->GetWidth(), ctx->GetHeight() / 4);
	gl.ClearColor(1, 0, 0, 1);
	gl.Clear(GL_COLOR_BUFFER_BIT);
	gl.Disable(GL_SCISSOR_TEST);

	Image image = Image::Read(*ctx);
	// GL puts the red quarter at y = 0, the bottom, while row 0 of the image is the top. So row 2
	// must be blue and row height - 2 red.
	ExpectPixels(image, { { 5, 2, { 0, 0, 255, 255 } }, { 5, image.height - 2, { 255, 0, 0, 255 } } });

	const std::string path = ::testing::TempDir() + "harness_frame.png";
	ASSERT_TRUE(image.WritePNG(path));
	FILE* f = std::fopen(path.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	unsigned char sig[8] = {};
	EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
	std::fclose(f);
	EXPECT_EQ(sig[1], 'P');
	EXPECT_EQ(sig[2], 'N');
}
