/*
 * Drives one runtime's frames: Update steps the hook and then sends the Lua events, while Render
 * at this level just counts its calls. The stage and orphanage getters return null here, so
 * callers must be ready for that unless a subclass overrides them.
 */
#include "Vun_Display.h"

#include "Vun_Event.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_MFrameHook.h"
#include "Vun_Runtime.h"

namespace Vun {

Display::Display(Runtime& owner)
    : fOwner(owner),
      fFrameHook(nullptr),
      fIsInitialized(false),
      fIsCollecting(false),
      fUpdateCount(0),
      fRenderCount(0),
      fCollectCount(0) {}

Display::~Display() = default;

// The first call returns true; later ones return false and change nothing.
bool Display::Initialize(lua_State*, int, int) {
    if (fIsInitialized) {
        return false;
    }
    fIsInitialized = true;
    return true;
}

void Display::Teardown() {}

void Display::UpdateOrigins() {}

void Display::Update() {
    ++fUpdateCount;
    // The hook steps first, even without a Lua state, so frame listeners run after its changes.
    if (fFrameHook) {
        fFrameHook->Step(*this);
    }
    if (lua_State* L = GetLuaState()) {
        FrameEvent::Constant().Dispatch(L, fOwner);
        LateUpdateEvent::Constant().Dispatch(L, fOwner);
    }
}

void Display::Render() {
    ++fRenderCount;
}

void Display::ForceRender() {
    RuntimeGuard guard(fOwner);
    Invalidate();
    Render();
}

void Display::Invalidate() {}

StageObject* Display::GetStage() const {
    return nullptr;
}

GroupObject* Display::GetOrphanage() const {
    return nullptr;
}

void Display::ReleaseGPUResources() {}

void Display::ReloadGPUResources() {}

void Display::Collect(lua_State*) {
    if (fIsCollecting) {
        return;
    }
    fIsCollecting = true;
    ++fCollectCount;
    fIsCollecting = false;
}

lua_State* Display::GetLuaState() const {
    return fOwner.VMState();
}

} // namespace Vun
