/*
 * Decodes a picture into memory and draws it, faded and centred, over a frame already drawn. Load
 * keeps the pixels without touching GL; the first DrawOverlay with a visible picture uploads them
 * through CreateGL, and later frames reuse the program, texture and quad. FrameOnScreen places the
 * picture in points, which DrawOverlay turns into clip space. ReleaseGL has to run before
 * destruction, because the destructor deletes no GL objects.
 */
#include "Vun_SplashScreen.h"

#include "Vun_File.h"
#include "Vun_GLApi.h"
#include "Vun_GLOverlay.h"
#include "Vun_HostView.h"
#include "Vun_LinuxImageDecoder.h"

#include <algorithm>

namespace Vun {

namespace {

// Straight colour over black at the given opacity.
const char kFragmentShader[] =
    "precision mediump float;\n"
    "uniform sampler2D uTexture;\n"
    "uniform float uAlpha;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 c = texture2D(uTexture, vTexCoord);\n"
    "    gl_FragColor = vec4(c.rgb * (c.a * uAlpha), 1.0);\n"
    "}\n";

} // namespace

// The buffer must hold width * height * 4 bytes, since the texture upload reads that many without
// checking the vector's size.
SplashScreen::SplashScreen(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
    : fWidth(width), fHeight(height), fPixels(std::move(rgba)) {}

SplashScreen::~SplashScreen() = default;

std::unique_ptr<SplashScreen> SplashScreen::Load(const std::string& path) {
    // Only a regular file: a folder or a device in its place would abort the
    // read or never end.
    std::vector<uint8_t> bytes;
    if (!Vun_ReadRegularFile(path.c_str(), kVunImageFileLimit, bytes, nullptr)) {
        return nullptr;
    }
    LinuxDecodedImage image;
    // A zero side is refused here because FrameOnScreen divides by both sides.
    if (!Vun_LinuxDecodeImage(bytes.data(), bytes.size(), image) || !image.pixels || image.width == 0 ||
        image.height == 0) {
        return nullptr;
    }
    // The cast comes first so that the whole product is computed in size_t. The copy frees the
    // splash screen from the decoder's buffer.
    std::vector<uint8_t> pixels(image.pixels, image.pixels + size_t(image.width) * image.height * 4);
    return std::make_unique<SplashScreen>(image.width, image.height, std::move(pixels));
}

SplashScreen::Frame SplashScreen::FrameOnScreen(float screenWidth, float screenHeight) const {
    const float imageWidth = static_cast<float>(fWidth);
    const float imageHeight = static_cast<float>(fHeight);
    // The image view: the picture's own size when it is smaller both ways.
    float viewWidth = screenWidth;
    float viewHeight = screenHeight;
    if (imageWidth < screenWidth && imageHeight < screenHeight) {
        viewWidth = imageWidth;
        viewHeight = imageHeight;
    }
    // The smaller ratio keeps the whole picture visible, and it is at most 1, so a picture is
    // never enlarged. On a 320 by 480 screen, a 200 by 100 picture keeps its size at (60, 190);
    // one of 640 by 480 has ratios 0.5 and 1 and becomes 320 by 240 at (0, 120).
    const float fit = std::min(viewWidth / imageWidth, viewHeight / imageHeight);
    const float width = imageWidth * fit;
    const float height = imageHeight * fit;
    return Frame{(screenWidth - width) * 0.5f, (screenHeight - height) * 0.5f, width, height};
}

bool SplashScreen::CreateGL() {
    // One attempt only: a failure is remembered instead of being repeated on every frame. The flag
    // also outlives ReleaseGL, after which this answers false and DrawOverlay leaves just the
    // black.
    if (fTriedGL) {
        return fProgram != 0;
    }
    fTriedGL = true;
    const GLApi& gl = GL();
    GLint maximum = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    // A picture larger than the largest texture is not scaled down; the screen stays black.
    if (fWidth > static_cast<uint32_t>(maximum) || fHeight > static_cast<uint32_t>(maximum)) {
        return false;
    }
    const GLuint program = LinkOverlayProgram(gl, kFragmentShader);
    if (!program) {
        return false;
    }
    fProgram = program;
    fAlphaLocation = gl.GetUniformLocation(program, "uAlpha");
    fSamplerLocation = gl.GetUniformLocation(program, "uTexture");

    fTexture = NewOverlayTexture(gl);
    // Rows are packed without padding. With an alignment of 8, a row of 3 pixels (12 bytes) would
    // be read as 16 and the picture would shear.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(fWidth), static_cast<GLsizei>(fHeight), 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, fPixels.data());

    CreateOverlayQuad(gl, fBuffer, fVertexArray);
    return true;
}

void SplashScreen::DrawOverlay(KestroView& view) {
    if (!GLGetApi()) {
        return;
    }
    const GLApi& gl = GL();
    const float scale = view.GetContentScaleFactor();
    // Cut to whole pixels, so the viewport and the clip space arithmetic below use the same size.
    const float pixelWidth = static_cast<float>(static_cast<int>(view.GetBoundsWidth() * scale));
    const float pixelHeight = static_cast<float>(static_cast<int>(view.GetBoundsHeight() * scale));
    if (pixelWidth <= 0.0f || pixelHeight <= 0.0f) {
        return;
    }
    // Taken before the first state change, so that the early return after the clear restores the
    // state too.
    SavedGLState saved(gl);
    // A scissor would confine the clear to part of the screen, and the other tests could discard
    // the quad. Blending is off because the shader already mixes the picture with black and writes
    // alpha 1.
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_BLEND);
    gl.Viewport(0, 0, static_cast<GLsizei>(pixelWidth), static_cast<GLsizei>(pixelHeight));
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // At opacity 0 the black clear is the whole result, and no GL objects are made for it.
    if (fAlpha <= 0.0f || !CreateGL()) {
        return;
    }
    // Points to pixels to clip space (y up); the first row of the texture is
    // the picture's top.
    const Frame frame = FrameOnScreen(view.GetBoundsWidth(), view.GetBoundsHeight());
    // With a 320 point screen at scale 2, a frame from x 60 to 260 covers pixels 120 to 520 of
    // 640, giving -0.625 and 0.625.
    const float left = frame.x * scale / pixelWidth * 2.0f - 1.0f;
    const float right = (frame.x + frame.width) * scale / pixelWidth * 2.0f - 1.0f;
    const float top = 1.0f - frame.y * scale / pixelHeight * 2.0f;
    const float bottom = 1.0f - (frame.y + frame.height) * scale / pixelHeight * 2.0f;
    // Four corners of x, y, u, v in strip order: left top, left bottom, right top, right bottom.
    const float vertices[16] = {
        left, top, 0.0f, 0.0f, left, bottom, 0.0f, 1.0f, right, top, 1.0f, 0.0f, right, bottom, 1.0f, 1.0f,
    };
    gl.UseProgram(fProgram);
    gl.Uniform1f(fAlphaLocation, std::min(fAlpha, 1.0f));
    gl.Uniform1i(fSamplerLocation, 0);
    gl.BindTexture(GL_TEXTURE_2D, fTexture);
    gl.BindVertexArrayOES(fVertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, fBuffer);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void SplashScreen::ReleaseGL(HostGLContext* context) {
    // With nothing to delete, the current context is left untouched.
    if (!fProgram && !fTexture && !fBuffer && !fVertexArray) {
        return;
    }
    HostGLContext* previous = HostGLContext::GetCurrent();
    if (context && context->MakeCurrent() && GLGetApi()) {
        const GLApi& gl = GL();
        if (fVertexArray) {
            gl.DeleteVertexArraysOES(1, &fVertexArray);
        }
        if (fBuffer) {
            gl.DeleteBuffers(1, &fBuffer);
        }
        if (fTexture) {
            gl.DeleteTextures(1, &fTexture);
        }
        if (fProgram) {
            gl.DeleteProgram(fProgram);
        }
    }
    // The names are cleared even when the context could not be made current and the deletions were
    // skipped, so a second call returns at once.
    fVertexArray = fBuffer = fTexture = fProgram = 0;
    if (previous != context) {
        HostGLContext::SetCurrent(previous);
    }
}

} // namespace Vun
