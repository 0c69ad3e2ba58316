// The physics as a part of the engine: the world each runtime holds, made,
// stepped and taken down at the runtime's stages.
#pragma once

#include "Vun_RuntimePart.h"

namespace Vun {

class PhysicsRuntimePart {
public:
    static const RuntimePart kPart;

private:
    static void OnStage(Runtime& runtime, RuntimeStage stage);
    static void DrawDebug(Runtime& runtime, Renderer& renderer);
};

} // namespace Vun
