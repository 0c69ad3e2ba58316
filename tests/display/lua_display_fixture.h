// A runtime whose display draws into the 64 x 64 headless frame buffer, for
// tests that drive the engine from Lua and read back what it drew: a
// platform over one temporary resource folder (bitmaps decoded from the
// files there), the log captured line by line, a virtual clock for frames.
#pragma once

#include "lua_run.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_DisplayObject.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_Runtime.h"

#include "display_fixture.h"
#include "gl_harness.h"
#include "image_files.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace LuaDisplayTest {

class CaptureLog : public Vun::MSystemLog {
public:
    void Write(const char* message) override { lines.emplace_back(message); }
    bool Contains(const std::string& text) const { return All().find(text) != std::string::npos; }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines) {
            all += line;
        }
        return all;
    }
    std::vector<std::string> lines;
};

// Resources live in one folder (every base directory is that folder);
// bitmaps are decoded from the files by the Linux bitmaps.
class FolderPlatform : public DisplayTest::QuietPlatform {
public:
    void PathForFile(const char* name, int, int flags, Vun::String& result) const override {
        std::string path = fRoot;
        if (name) {
            path += "/";
            path += name;
        }
        if ((flags & kTestFileExists) && access(path.c_str(), F_OK) != 0) {
            return;
        }
        result.Set(path.c_str());
    }
    Vun::PlatformBitmap* CreateBitmap(const char* path, bool isMask) const override {
        ++fDecodeCount;
        return path ? new Vun::AppleImageFileBitmap(path, isMask, fLimits) : nullptr;
    }

    std::string fRoot;
    Vun::LinuxBitmapLimits fLimits;
    mutable int fDecodeCount = 0;
};

template <class Platform = FolderPlatform>
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        fClock.Install();
        fContext = Vun::HeadlessGLContext::Shared(64, 64, &fGLError);
        ASSERT_NE(fContext, nullptr) << "no headless GL context: " << (fGLError ? fGLError : "?");
        ASSERT_TRUE(fContext->MakeCurrent()) << "the shared headless GL context cannot be made current";
        fPlatform.fRoot = ImageFiles::MakeTempDir();
        ASSERT_FALSE(fPlatform.fRoot.empty());
        fSavedSink = Vun_LogGetSink();
        Vun_LogSetSystemLog(&fLog);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
        fRuntime.reset(new Vun::Runtime(fPlatform));
        fRuntime->VMContext()->Initialize(fPlatform, fRuntime.get());
        L = fRuntime->VMState();
    }
    void TearDown() override {
        fRuntime.reset();
        Vun_LogSetSink(fSavedSink);
        Vun_LogSetSystemLog(nullptr);
        if (!fPlatform.fRoot.empty()) {
            const std::string command = "rm -rf '" + fPlatform.fRoot + "'";
            (void)std::system(command.c_str());
        }
        fClock.Uninstall();
    }

    // The display draws into the headless frame buffer with the content
    // settings of config (a Lua table expression); the log starts empty.
    void InitializeDisplay(const char* config = "{}") {
        Vun::Display& display = fRuntime->GetDisplay();
        display.SetSurface(new Vun::HeadlessScreenSurface(*fContext));
        const std::string chunk = std::string("return ") + config;
        ASSERT_EQ(0, luaL_loadstring(L, chunk.c_str()));
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
        ASSERT_TRUE(display.Initialize(L, lua_gettop(L), 1));
        lua_settop(L, 0);
        fLog.lines.clear();
    }

    // Runs code; its results as text joined by " ", or "error: " and the
    // message.
    std::string Run(const std::string& code) { return KestroTest::RunLua(L, code); }
    // Runs code for its effects: "" on success, else the bare message.
    std::string Exec(const std::string& code) {
        std::string message;
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 0, 0)) {
            message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
        }
        return message;
    }
    // The value of one expression as text.
    std::string Eval(const std::string& expression) { return Run("return tostring(" + expression + ")"); }

    // The native object of a global proxy.
    Vun::DisplayObject* Object(const char* global) {
        lua_getglobal(L, global);
        Vun::DisplayObject* object = Vun::LuaDisplayObjectProxyVTable::ToDisplayObject(L, -1);
        lua_pop(L, 1);
        return object;
    }

    // One runtime frame (scheduler, enterFrame, render) after ms.
    KestroTest::Image Frame(double ms = 16.0) {
        fClock.AdvanceMilliseconds(ms);
        (*fRuntime)();
        return KestroTest::Image::Read(*fContext);
    }

    // Removes everything from the stage.
    void ClearStage() {
        ASSERT_EQ(Run("local stage = display.getCurrentStage()"
                      "; for i = stage.numChildren, 1, -1 do stage[i]:removeSelf() end; return stage.numChildren"),
                  "0");
    }

    // A file in the resource folder.
    void WriteFile(const std::string& name, const ImageFiles::Bytes& bytes) {
        ASSERT_TRUE(ImageFiles::WriteFile(fPlatform.fRoot + "/" + name, bytes));
    }

    Vun::VirtualClock fClock{1000};
    const char* fGLError = nullptr;
    Vun::HeadlessGLContext* fContext = nullptr;
    Platform fPlatform;
    CaptureLog fLog;
    Vun::LogSink fSavedSink = Vun::LogSink::kUndecided;
    std::unique_ptr<Vun::Runtime> fRuntime;
    lua_State* L = nullptr;
};

} // namespace LuaDisplayTest
