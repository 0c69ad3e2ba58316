// What the benchmarks that run a runtime in the headless ES 2.0 context
// share: the context, a runtime drawing into it, the display set up from a
// benchmark game's config.lua, and the steps of one frame (recording the
// scene, then replaying it on the GL with a finish), which the benchmarks
// time separately.
#ifndef BenchRuntime_H
#define BenchRuntime_H

#include "Vun_Display.h"
#include "Vun_GLApi.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_Matrix.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <chrono>
#include <memory>
#include <string>

namespace KestroBench {

inline double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The shared 320 x 480 headless context, current; null (the benchmark
// skipped with the reason) when there is none.
inline Vun::HeadlessGLContext* CurrentContext(benchmark::State& state) {
    const char* error = nullptr;
    Vun::HeadlessGLContext* context = Vun::HeadlessGLContext::Shared(320, 480, &error);
    if (!context || !context->MakeCurrent()) {
        state.SkipWithError(error ? error : "no GL context");
        return nullptr;
    }
    return context;
}

// A runtime on platform with its Lua state ready and its display drawing
// into context.
inline std::unique_ptr<Vun::Runtime> NewRuntime(Vun::MPlatform& platform, Vun::HeadlessGLContext& context) {
    auto runtime = std::make_unique<Vun::Runtime>(platform);
    runtime->VMContext()->Initialize(platform, runtime.get());
    runtime->GetDisplay().SetSurface(new Vun::HeadlessScreenSurface(context));
    return runtime;
}

// Runs folder's config.lua (folder ends with "/") and sets the display up
// from its application.content; false (the benchmark skipped with the
// error) when the file fails.
inline bool InitializeDisplay(benchmark::State& state, Vun::Runtime& runtime, const std::string& folder) {
    lua_State* L = runtime.VMState();
    if (luaL_dofile(L, (folder + "config.lua").c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return false;
    }
    lua_getglobal(L, "application");
    lua_getfield(L, -1, "content");
    runtime.GetDisplay().Initialize(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    return true;
}

// A frame up to the draw: the renderer's frame begun, textures loaded, the
// view and projection set, the screen cleared and the stage's transforms
// and geometry brought up to date.
inline void PrepareFrame(Vun::Display& display, Vun::Renderer& renderer, Vun::StageObject& stage) {
    renderer.BeginFrame(0.016f, 0.016f, display.GetContentScaleX(), display.GetContentScaleY());
    display.GetTextureFactory().Preload(renderer);
    renderer.SetViewport(0, 0, display.DrawableWidth(), display.DrawableHeight());
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16];
    display.GetProjection(projection);
    renderer.SetFrustum(view, projection);
    renderer.Clear(0.0f, 0.0f, 0.0f, 1.0f);
    const Vun::Matrix identity;
    stage.UpdateTransform(identity);
    stage.Prepare(display);
}

// The stage recorded into the renderer's frame, which ends.
inline void DrawFrame(Vun::Renderer& renderer, Vun::StageObject& stage) {
    stage.WillDraw(renderer);
    stage.Draw(renderer);
    stage.DidDraw(renderer);
    renderer.EndFrame();
}

// The recorded frame replayed on the GL, waited for.
inline void ReplayFrame(Vun::Renderer& renderer) {
    renderer.Swap();
    renderer.Render();
    Vun::GL().Finish();
}

} // namespace KestroBench

#endif // BenchRuntime_H
