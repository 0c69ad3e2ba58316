// The platform base classes: offscreen surfaces and Lua data streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vun_GLApi.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_OffscreenSurface.h"
#include "Vun_PlatformData.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

// Only the width and height matter here: SetCurrent and Flush do nothing, so what
// OffscreenSurface::Create makes of this object depends on the two numbers a test case passes in.
class SizedSurface : public Vun::PlatformSurface {
public:
    SizedSurface(int w, int h) : fW(w), fH(h) {}
    void SetCurrent() override {}
    void Flush() override {}
    int Width() const override { return fW; }
    int Height() const override { return fH; }

private:
    int fW;
    int fH;
};

// A stream over a string; counts deletions.
class TextData : public Vun::PlatformData {
public:
    // The counter is borrowed, not owned, and the destructor writes through it, so it must outlive
    // the stream, even when Lua decides when the stream dies.
    TextData(std::string text, int* deleted) : fText(std::move(text)), fDeleted(deleted) {}
    ~TextData() override { ++*fDeleted; }
    const uint8_t* Read(size_t maxBytes, size_t& count) override {
        // Hands out the smaller of the request and what is left. The subtraction is unsigned and
        // relies on fPosition not exceeding the text size, which Read itself keeps by advancing
        // only by count.
        count = std::min(maxBytes, fText.size() - fPosition);
        // A null pointer with a zero count is how the end of the stream is told.
        if (count == 0) return nullptr;
        // The result points into fText without a copy, so it is good only while this object lives.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(fText.data()) + fPosition;
        fPosition += count;
        return p;
    }
    void Seek(int, long offset) override { fPosition = static_cast<size_t>(offset); }
    size_t Size() const override { return fText.size(); }

private:
    std::string fText;
    size_t fPosition = 0;
    int* fDeleted;
};

} // namespace

TEST(OffscreenSurface, SizesAndLimits) {
    const char* error = nullptr;
    Vun::HeadlessGLContext* context = Vun::HeadlessGLContext::Shared(64, 64, &error);
    // Without a GL context nothing below can run, so the test is skipped rather than failed.
    if (!context) {
        GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
    }
    context->MakeCurrent();
    const Vun::GLApi& gl = Vun::GL();
    // The context is shared with the tests before this one: only errors made
    // here count.
    for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
    // Remembers the frame buffer bound before any surface exists; each case compares against it
    // and binds it again.
    GLint bound = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);

    struct Case {
        int w, h;
        bool made;
        int textureW, textureH;
    };
    // Texture sides are the surface sides rounded up to a power of two: 100x60 gives 128x64, while
    // 64 stays 64. A side of 3379 still works and gets 4096, 3380 is refused, and one bad side is
    // enough whichever it is. A zero side is refused too.
    const Case cases[] = {
        {100, 60, true, 128, 64},
        {64, 64, true, 64, 64},
        {3379, 3379, true, 4096, 4096},
        {3380, 10, false, 0, 0},
        {10, 3380, false, 0, 0},
        {0, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Vun::OffscreenSurface* surface = Vun::OffscreenSurface::Create(SizedSurface(c.w, c.h));
        ASSERT_EQ(c.made, surface != nullptr);
        GLint after = -1;
        gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
        EXPECT_EQ(bound, after);  // the previous frame buffer is bound again
        if (surface) {
            EXPECT_EQ(c.w, surface->Width());
            EXPECT_EQ(c.h, surface->Height());
            EXPECT_EQ(c.textureW, surface->GetTextureWidth());
            EXPECT_EQ(c.textureH, surface->GetTextureHeight());
            // Create leaves the earlier frame buffer bound, so the surface's own one shows up in
            // the query only after this call.
            surface->SetCurrent();
            gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
            EXPECT_EQ(static_cast<GLint>(surface->GetFramebufferName()), after);
            // Must come before the next case, which expects Create to leave this same binding in
            // place; it also means the surface is not deleted while its frame buffer is bound.
            gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
            delete surface;
        }
    }
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gl.GetError());
}

TEST(PlatformData, ReaderClosureReadsPiecesAndCollects) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    Vun::PlatformData::Initialize(L);
    int deleted = 0;
    const std::string text(5000, 'x');
    // The stream now belongs to the Lua closure, so the test keeps no pointer and never deletes
    // it.
    Vun::PlatformData::Push(new TextData(text, &deleted), L);
    lua_setglobal(L, "reader");
    // The for loop calls the closure until it yields nil. The 5000 bytes come in pieces of at most
    // 2048: 2048 + 2048 + 904.
    ASSERT_EQ(0, luaL_dostring(L, "local sizes = {} for piece in reader do sizes[#sizes + 1] = #piece end "
                                  "result = table.concat(sizes, ',')"))
        << lua_tostring(L, -1);
    lua_getglobal(L, "result");
    EXPECT_STREQ("2048,2048,904", lua_tostring(L, -1));
    lua_pop(L, 1);
    // Reading to the end does not delete the stream; only collecting the closure does.
    EXPECT_EQ(0, deleted);
    // The global was the last reference to the closure, so a full collection after clearing it
    // runs the finalizer at once.
    ASSERT_EQ(0, luaL_dostring(L, "reader = nil collectgarbage()"));
    EXPECT_EQ(1, deleted);
    lua_close(L);
}
