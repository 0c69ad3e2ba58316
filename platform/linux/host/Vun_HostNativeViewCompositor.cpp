/*
 * Turns Cairo-painted rectangles into blended GL quads, keeping one texture per view id between
 * frames. Draw first checks that the current context is the one its object names belong to, then
 * links the program on first need, repaints textures whose version or pixel size differs, and
 * draws the views in list order, so later ones cover earlier ones. A seen flag set during the pass
 * decides which textures are freed at the end. Release has to run while the context is current, as
 * the destructor deletes nothing.
 */
#include "Vun_HostNativeViewCompositor.h"

#include "Vun_GLApi.h"
#include "Vun_GLOverlay.h"
#include "Vun_HostNativeView.h"
#include "Vun_HostView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Vun {

namespace {

// Premultiplied colour at the view's opacity.
const char kFragmentShader[] =
    "precision mediump float;\n"
    "uniform sampler2D uTexture;\n"
    "uniform float uAlpha;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(uTexture, vTexCoord) * uAlpha;\n"
    "}\n";

// The view painted by Cairo (premultiplied, native-endian ARGB) as RGBA
// bytes, top row first.
std::vector<uint8_t> PaintView(const HostNativeView& view, float scale, int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    view.Paint(cr, scale);
    cairo_destroy(cr);
    // Cairo may hold drawing back until a flush, so the pixel bytes are read only after it.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Cairo chooses the stride, so source rows step by it while the output rows are packed
        // tightly.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            // Shifting the whole 32-bit word gives the same byte order on either endianness:
            // 0x80402010 (alpha 80, red 40, green 20, blue 10) is stored as 40 20 10 80.
            out[4 * x + 0] = static_cast<uint8_t>(p >> 16);
            out[4 * x + 1] = static_cast<uint8_t>(p >> 8);
            out[4 * x + 2] = static_cast<uint8_t>(p);
            out[4 * x + 3] = static_cast<uint8_t>(p >> 24);
        }
    }
    cairo_surface_destroy(surface);
    return rgba;
}

} // namespace

bool HostNativeViewCompositor::CreateProgram() {
    // A failed link is remembered too, so it is not tried again every frame; Forget and Release
    // clear the flag.
    if (fTriedProgram) {
        return fProgram != 0;
    }
    fTriedProgram = true;
    const GLApi& gl = GL();
    const GLuint program = LinkOverlayProgram(gl, kFragmentShader);
    if (!program) {
        return false;
    }
    fProgram = program;
    fAlphaLocation = gl.GetUniformLocation(program, "uAlpha");
    fSamplerLocation = gl.GetUniformLocation(program, "uTexture");
    CreateOverlayQuad(gl, fBuffer, fVertexArray);
    return true;
}

void HostNativeViewCompositor::Draw(const HostGLView& view, int pixelWidth, int pixelHeight) {
    const auto& views = view.GetSubviews();
    if (!GLGetApi() || pixelWidth <= 0 || pixelHeight <= 0 || view.GetBoundsWidth() <= 0.0f ||
        view.GetBoundsHeight() <= 0.0f) {
        return;
    }
    // Names from another context mean nothing here, and deleting them could hit unrelated objects
    // with the same numbers, so they are dropped without GL calls.
    if (HostGLContext::GetCurrent() != fContext) {
        Forget();
        fContext = HostGLContext::GetCurrent();
    }
    const GLApi& gl = GL();
    for (auto& entry : fTextures) {
        entry.second.seen = false;
    }
    if (!views.empty()) {
        SavedGLState saved(gl);
        if (!CreateProgram()) {
            return;
        }
        // Points to pixels.
        const float scaleX = pixelWidth / view.GetBoundsWidth();
        const float scaleY = pixelHeight / view.GetBoundsHeight();
        gl.Disable(GL_SCISSOR_TEST);
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_STENCIL_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Enable(GL_BLEND);
        // The source factor is one because the colour is already multiplied by its alpha; the
        // shader scales all four channels by uAlpha, which keeps it premultiplied.
        gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.Viewport(0, 0, pixelWidth, pixelHeight);
        gl.UseProgram(fProgram);
        gl.Uniform1i(fSamplerLocation, 0);
        gl.BindVertexArrayOES(fVertexArray);
        // The array buffer binding is not part of the vertex array's state, so BufferSubData below
        // needs it bound separately.
        gl.BindBuffer(GL_ARRAY_BUFFER, fBuffer);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const HostNativeView* subview : views) {
            // A view skipped here or by the size check below is not marked seen, so its texture is
            // freed after the pass and painted afresh when it is shown again.
            if (subview->IsHidden() || subview->GetAlpha() <= 0.0f) {
                continue;
            }
            const int width = static_cast<int>(std::lround(subview->GetWidth() * scaleX));
            const int height = static_cast<int>(std::lround(subview->GetHeight() * scaleY));
            if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
                continue;
            }
            // A new entry starts at version 0 while a view's paint version starts at 1, so the
            // first pass always paints.
            Texture& texture = fTextures[subview->GetId()];
            texture.seen = true;
            if (texture.name == 0) {
                texture.name = NewOverlayTexture(gl);
            } else {
                gl.BindTexture(GL_TEXTURE_2D, texture.name);
            }
            if (texture.version != subview->GetPaintVersion() || texture.width != width ||
                texture.height != height) {
                // One scale serves both axes; the smaller one keeps the view's scaled size from
                // running past the texture when the two differ.
                const std::vector<uint8_t> pixels = PaintView(*subview, std::min(scaleX, scaleY), width, height);
                gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                texture.version = subview->GetPaintVersion();
                texture.width = width;
                texture.height = height;
            }
            // Corners around the centre, turned by the transform, in points,
            // then to clip space (y up). Texture row 0 is the view's top.
            const HostNativeView::Transform& t = subview->GetTransform();
            const float cx = subview->GetCenterX() + t.tx;
            const float cy = subview->GetCenterY() + t.ty;
            const float hw = subview->GetWidth() * 0.5f;
            const float hh = subview->GetHeight() * 0.5f;
            // Each row is an offset from the centre and a texture coordinate, ordered top left,
            // bottom left, top right, bottom right as a triangle strip needs.
            const float corners[4][4] = {{-hw, -hh, 0, 0}, {-hw, hh, 0, 1}, {hw, -hh, 1, 0}, {hw, hh, 1, 1}};
            float vertices[16];
            for (int i = 0; i < 4; ++i) {
                // Example: a quarter turn (a 0, b 1, c -1, d 0) of a 100 x 40 view centred at
                // (200, 100) takes its top left corner (-50, -20) to (220, 50).
                const float x = cx + t.a * corners[i][0] + t.c * corners[i][1];
                const float y = cy + t.b * corners[i][0] + t.d * corners[i][1];
                // With 400 points across 800 pixels, x = 100 gives 200 / 800 * 2 - 1 = -0.5.
                vertices[4 * i + 0] = x * scaleX / pixelWidth * 2.0f - 1.0f;
                vertices[4 * i + 1] = 1.0f - y * scaleY / pixelHeight * 2.0f;
                vertices[4 * i + 2] = corners[i][2];
                vertices[4 * i + 3] = corners[i][3];
            }
            gl.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
            gl.Uniform1f(fAlphaLocation, subview->GetAlpha());
            gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    }
    // Textures of views that are gone.
    for (auto it = fTextures.begin(); it != fTextures.end();) {
        if (!it->second.seen) {
            gl.DeleteTextures(1, &it->second.name);
            it = fTextures.erase(it);
        } else {
            ++it;
        }
    }
}

// Clearing fTriedProgram as well lets CreateProgram link again in the new context.
void HostNativeViewCompositor::Forget() {
    fTextures.clear();
    fBuffer = 0;
    fVertexArray = 0;
    fProgram = 0;
    fTriedProgram = false;
}

// The bookkeeping is cleared even when there is no GL API to delete with. A later Draw in the same
// context finds zero names and builds everything again.
void HostNativeViewCompositor::Release() {
    if (GLGetApi()) {
        const GLApi& gl = GL();
        for (auto& entry : fTextures) {
            gl.DeleteTextures(1, &entry.second.name);
        }
        if (fVertexArray) {
            gl.DeleteVertexArraysOES(1, &fVertexArray);
        }
        if (fBuffer) {
            gl.DeleteBuffers(1, &fBuffer);
        }
        if (fProgram) {
            gl.DeleteProgram(fProgram);
        }
    }
    fTextures.clear();
    fBuffer = 0;
    fVertexArray = 0;
    fProgram = 0;
    fTriedProgram = false;
}

} // namespace Vun
