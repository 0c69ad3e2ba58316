// The services as a part of the engine: the sound player each runtime holds,
// configured, started, stepped, suspended and released at the runtime's
// stages.
#pragma once

#include "Vun_RuntimePart.h"

namespace Vun {

class ServicesRuntimePart {
public:
    static const RuntimePart kPart;

private:
    static void OnStage(Runtime& runtime, RuntimeStage stage);
    static void ReadContent(Runtime& runtime);
    static void Resume();
};

} // namespace Vun
