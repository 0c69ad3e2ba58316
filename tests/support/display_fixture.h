// Shared pieces of the display tests: a quiet platform for a runtime, a
// screen surface of chosen sizes, and a plain rectangle object that can draw
// itself in one colour through a small test program (clipped by masks).
#pragma once

#include "Vun_Allocator.h"
#include "Vun_Display.h"
#include "Vun_DisplayObject.h"
#include "Vun_Geometry.h"
#include "Vun_GroupObject.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformSurface.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Program.h"
#include "Vun_RenderData.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_String.h"

#include <gtest/gtest.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace DisplayTest {

// Never calls its callback, so no frame runs unless a test drives one by other means. The flag is
// kept only so that IsRunning agrees with the last Start or Stop.
class QuietTimer : public Vun::PlatformTimer {
public:
    explicit QuietTimer(Vun::MCallback& callback) : PlatformTimer(callback) {}
    void Start() override { fRunning = true; }
    void Stop() override { fRunning = false; }
    void SetInterval(unsigned int) override {}
    bool IsRunning() const override { return fRunning; }

private:
    bool fRunning = false;
};

class QuietPlatform : public Vun::MPlatform {
public:
    QuietPlatform() : fAllocator(Vun::SharedCounter::Acquire()) {}
    ~QuietPlatform() override { Vun::SharedCounter::Release(fAllocator); }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override {
        return new QuietTimer(callback);
    }
    void RuntimeErrorNotification(const char*, const char*, const char*) const override {}
    void RaiseError(int, const char*) const override {}
    // Only the names in fExisting exist (in every directory).
    void PathForFile(const char* name, int, int, Vun::String& result) const override {
        // A known name comes back unchanged, with no directory added. For any other name result is
        // left as the caller passed it, not cleared.
        if (name && fExisting.count(name) > 0) {
            result.Set(name);
        }
    }
    void BeginRuntime(const Vun::Runtime&) const override {}
    void EndRuntime(const Vun::Runtime&) const override {}
    void Suspend() const override {}
    void Resume() const override {}

    std::set<std::string> fExisting;

private:
    Vun_Allocator* fAllocator;
};

// Sizes in pixels; points equal pixels unless set.
class TestSurface : public Vun::PlatformSurface {
public:
    TestSurface(int width, int height, int orientation = 1)
        : fWidth(width), fHeight(height), fAdaptiveWidth(width), fAdaptiveHeight(height), fOrientation(orientation) {}

    void SetCurrent() override {}
    void Flush() override { ++fFlushCount; }
    int Width() const override { return fWidth; }
    int Height() const override { return fHeight; }
    int GetUprightDeviceWidth() const override { return fAdaptiveWidth; }
    int GetUprightDeviceHeight() const override { return fAdaptiveHeight; }
    int GetOrientation() const override { return fOrientation; }

    void SetAdaptiveSize(int w, int h) { fAdaptiveWidth = w; fAdaptiveHeight = h; }
    // Changes the pixel size alone. After SetSize(128, 128) on a 64 x 64 surface, the upright
    // device size stays 64 x 64 until SetAdaptiveSize is called.
    void SetSize(int w, int h) { fWidth = w; fHeight = h; }
    int GetFlushCount() const { return fFlushCount; }

private:
    int fWidth;
    int fHeight;
    int fAdaptiveWidth;
    int fAdaptiveHeight;
    int fOrientation;
    int fFlushCount = 0;
};

// A runtime whose display has no screen (nothing is drawn; frames and
// collections keep their pace).
struct RuntimeHolder {
    // Declared before runtime on purpose: members are built in this order and destroyed in
    // reverse, so the platform and its allocator exist for the runtime's whole life.
    QuietPlatform platform;
    std::unique_ptr<Vun::Runtime> runtime;

    RuntimeHolder() : runtime(new Vun::Runtime(platform)) {
        // The libraries and the bootstrap chunk ("Runtime" and its events).
        runtime->VMContext()->Initialize(platform, runtime.get());
    }
    Vun::Display& display() { return runtime->GetDisplay(); }
};

// A w x h rectangle centred on its origin. Counts draws and finalizations;
// with a program it fills itself with its colour.
class RectObject : public Vun::DisplayObject {
public:
    RectObject(Vun_Allocator* allocator, float w, float h)
        : DisplayObject(allocator), fWidth(w), fHeight(h) {}
    ~RectObject() override {
        // The counter lives in the test, so a deletion can still be seen after the object and its
        // other counters are gone.
        if (fDeleted) { ++*fDeleted; }
        delete fGeometry;
    }

    void GetSelfBounds(Vun::Rect& rect) const override {
        // Empty only when neither side is positive. A 0 x 10 rectangle still reports bounds, with
        // xMin equal to xMax.
        if (fWidth <= 0.0f && fHeight <= 0.0f) {
            rect.SetEmpty();
            return;
        }
        rect = Vun::Rect(-0.5f * fWidth, -0.5f * fHeight, 0.5f * fWidth, 0.5f * fHeight);
    }

    void Prepare(const Vun::Display& display) override {
        DisplayObject::Prepare(display);
        if (fProgram) {
            // Made on the first Prepare that has a program and reused after that; an object
            // without a program never allocates geometry.
            if (!fGeometry) {
                fGeometry = new Vun::Geometry(GetAllocator(), Vun::Geometry::kTriangleStrip, 4, 0, false);
            }
            Vun::Rect r;
            GetSelfBounds(r);
            // Corners in strip order: a 2 x 2 rectangle gives (-1, -1), (-1, 1), (1, -1), (1, 1),
            // two triangles sharing the middle pair. Going round the outline instead would leave
            // part of the rectangle uncovered.
            const float xs[4] = {r.xMin, r.xMin, r.xMax, r.xMax};
            const float ys[4] = {r.yMin, r.yMax, r.yMin, r.yMax};
            Vun::Geometry::Vertex* v = fGeometry->GetVertexData();
            for (int i = 0; i < 4; ++i) {
                v[i].Zero();
                Vun::Vertex2 p{xs[i], ys[i]};
                // Moves the corner in place through the object's matrix, so the stored vertices
                // are already transformed and the test program applies only the view projection.
                GetSrcToDstMatrix().Apply(p);
                v[i].x = p.x;
                v[i].y = p.y;
                // Red sits in the low byte: 0xFF0000FF gives 255, 0, 0 and alpha 255.
                v[i].rs = static_cast<uint8_t>(fColor & 0xFF);
                v[i].gs = static_cast<uint8_t>((fColor >> 8) & 0xFF);
                v[i].bs = static_cast<uint8_t>((fColor >> 16) & 0xFF);
                v[i].as = static_cast<uint8_t>((fColor >> 24) & 0xFF);
            }
            fGeometry->SetVerticesUsed(4);
            // The same buffer is rewritten on each pass, so the geometry has to be told that its
            // contents changed.
            fGeometry->Invalidate();
        }
        // Clears just the four kinds of change dealt with here, and does so without a program too;
        // other dirty bits stay set.
        fDirtyFlags &= ~(kGeometryFlag | kPaintFlag | kColorFlag | kProgramFlag);
    }

    void Draw(Vun::Renderer& renderer) const override {
        if (!ShouldDraw()) {
            return;
        }
        // Counted after the ShouldDraw test but before the program test, so hidden objects add
        // nothing while objects without a program still count. That lets draws be tested with no
        // GL context.
        ++fDrawCount;
        if (fProgram && fGeometry) {
            Vun::RenderData data;
            data.fGeometry = fGeometry;
            data.fProgram = fProgram;
            renderer.Insert(&data);
        }
    }

    void FinalizeSelf(lua_State* L) override {
        ++fFinalizeCount;
        // The count has already gone up when the hook runs, so the hook sees 1 on the first
        // finalization.
        if (fOnFinalize) {
            fOnFinalize(*this, L);
        }
    }

    void SetProgram(Vun::Program* program, uint32_t color) {
        fProgram = program;
        fColor = color;
        // The colour is written into the vertices, so a new one shows only after Prepare has
        // rebuilt them. Setting fColor directly would skip this step.
        Invalidate(kGeometryFlag);
    }

    float fWidth;
    float fHeight;
    mutable int fDrawCount = 0;
    int fFinalizeCount = 0;
    int* fDeleted = nullptr;
    void (*fOnFinalize)(RectObject&, lua_State*) = nullptr;
    // The class never reads this. fOnFinalize is a plain function pointer, which cannot hold
    // captures, so a test can hand its state to the hook here.
    void* fUser = nullptr;
    // Borrowed, unlike fGeometry, which the destructor deletes: many rectangles can share one
    // program.
    Vun::Program* fProgram = nullptr;
    Vun::Geometry* fGeometry = nullptr;
    uint32_t fColor = 0xFFFFFFFFu;
};

// One colour per vertex, multiplied by the first mask.
inline Vun::Program* NewFillProgram(Vun_Allocator* allocator) {
    // The caller owns the result. Neither source defines MASK_COUNT, so it has to be supplied when
    // the shaders are compiled.
    auto* program = new Vun::Program(allocator);
    program->SetVertexShaderSource(
        "attribute vec3 a_Position;\n"
        "attribute vec3 a_TexCoord;\n"
        "attribute vec4 a_ColorScale;\n"
        "attribute vec4 a_UserData;\n"
        "uniform mat4 u_ViewProjectionMatrix;\n"
        "uniform mat3 u_MaskMatrix0;\n"
        "varying vec4 v_Color;\n"
        "varying vec2 v_MaskUV0;\n"
        "void main() {\n"
        "  v_Color = a_ColorScale;\n"
        "#if MASK_COUNT > 0\n"
        "  v_MaskUV0 = (u_MaskMatrix0 * vec3(a_Position.xy, 1.0)).xy;\n"
        "#else\n"
        "  v_MaskUV0 = vec2(0.0);\n"
        "#endif\n"
        "  gl_Position = u_ViewProjectionMatrix * vec4(a_Position.xy, 0.0, 1.0);\n"
        "}\n");
    // The mask's red value scales all four channels: 0.5 turns opaque red (1, 0, 0, 1) into (0.5,
    // 0, 0, 0.5). With no masks the sampler is not read and the vertex colour passes through.
    program->SetFragmentShaderSource(
        "precision mediump float;\n"
        "uniform sampler2D u_MaskSampler0;\n"
        "varying vec4 v_Color;\n"
        "varying vec2 v_MaskUV0;\n"
        "void main() {\n"
        "  vec4 c = v_Color;\n"
        "#if MASK_COUNT > 0\n"
        "  c *= texture2D(u_MaskSampler0, v_MaskUV0).r;\n"
        "#endif\n"
        "  gl_FragColor = c;\n"
        "}\n");
    return program;
}

// A display drawing into a 64 x 64 test surface over the shared headless
// context, with rectangles filled by the test program.
class RectScene : public ::testing::Test {
protected:
    // False (with error set) when there is no headless context.
    bool StartDisplay(TestSurface* surface) {
        context = Vun::HeadlessGLContext::Shared(64, 64, &error);
        if (!context) {
            // The display has not been given the surface yet, so a failed start has to delete it
            // here.
            delete surface;
            return false;
        }
        context->MakeCurrent();
        holder.reset(new RuntimeHolder());
        display().SetSurface(surface);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning bool does not allow.
        EXPECT_TRUE(display().Initialize(holder->runtime->VMState(), 0, 1));
        program = NewFillProgram(allocator());
        return true;
    }

    void TearDown() override {
        // Null when StartDisplay failed or was never called; in both cases no program was made
        // either.
        if (holder) {
            // The program goes while its renderer still exists.
            delete program;
            holder->runtime.reset();
            holder.reset();
        }
    }

    Vun::Display& display() { return holder->display(); }
    Vun::StageObject* stage() { return display().GetStage(); }
    Vun_Allocator* allocator() { return holder->platform.GetAllocator(); }

    // Needs a successful StartDisplay and a parent that is not null. The position is the
    // rectangle's centre in the parent's coordinates: 20 x 10 at (32, 32) covers 22 to 42 across
    // and 27 to 37 down.
    RectObject* AddRect(Vun::GroupObject* parent, float x, float y, float w, float h, uint32_t color) {
        auto* rect = new RectObject(allocator(), w, h);
        rect->SetProgram(program, color);
        parent->Insert(-1, rect, false);
        rect->Translate(x, y);
        return rect;
    }

    const char* error = nullptr;
    Vun::HeadlessGLContext* context = nullptr;
    std::unique_ptr<RuntimeHolder> holder;
    // Shared by the rectangles from AddRect, so none of them may be drawn after TearDown deletes
    // it.
    Vun::Program* program = nullptr;
};

} // namespace DisplayTest
