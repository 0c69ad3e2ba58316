// The parts of the engine that stand above the kernel (the display, the
// services and the physics), as the runtime sees them. The display is made
// for each runtime and driven through its interface; the other parts hand
// the runtime their Lua libraries and look after the state they keep for each
// runtime at the stages of the runtime's life. The list is composed where the whole engine is put
// together (EngineComposition), so the kernel names none of the parts.
#pragma once

#include <cstddef>

#include "Vun_Lua.h"

struct lua_State;

namespace Vun {

class MRuntimeDisplay;
class Renderer;
class Runtime;

// The stages of a runtime's life at which the parts do their work.
enum class RuntimeStage {
    // The runtime's own members are made (its Lua state included).
    kCreated,
    // config.lua's application.content table is on top of the Lua stack.
    kReadContent,
    // The game is launched with sound.
    kStartAudio,
    // The frame loop begins (or begins again at a new frame rate).
    kBeginRunLoop,
    // A frame advances, before the display is drawn.
    kStep,
    // The application goes to the background and its sound stops.
    kSuspendAudio,
    // The application comes back.
    kResume,
    // The runtime is being destroyed: the exit event has been sent and Lua
    // still runs.
    kExit,
    // The display is about to release its GL resources.
    kDisplayTeardown,
    // The Lua state is closed.
    kLuaClosed,
    // The display is gone: the last stage.
    kDestroyed,
};

struct RuntimePart {
    const char* name;
    void (*onStage)(Runtime& runtime, RuntimeStage stage);
    // Draws over the scene in the hybrid and debug draw modes; may be null.
    void (*drawDebug)(Runtime& runtime, Renderer& renderer) = nullptr;
};

// One library opened into each runtime's Lua state; open leaves the stack as
// it was.
struct RuntimeLibrary {
    const char* name;
    void (*open)(lua_State* L, Runtime& runtime);
};

struct EngineComposition {
    // Makes the display of a new runtime; the runtime owns and deletes it.
    MRuntimeDisplay* (*createDisplay)(Runtime& runtime);
    // The modules "require" finds preloaded, registered in this order; ends
    // with a null entry.
    const Lua::ModuleLoader* preloadModules;
    // The libraries opened into each runtime's Lua state, in this order.
    const RuntimeLibrary* libraries;
    size_t libraryCount;
    // The parts told of each stage, in this order.
    const RuntimePart* const* parts;
    size_t partCount;
};

// What the engine is made of; defined where the engine is put together.
const EngineComposition& GetEngineComposition();

// Tells every part of the engine that a runtime reached a stage.
void NotifyRuntimeParts(Runtime& runtime, RuntimeStage stage);

} // namespace Vun
