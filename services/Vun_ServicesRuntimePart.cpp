/*
 * Ties the OpenAL sound player to the runtime's life cycle: the engine hands a stage to one static
 * handler, which picks the player call that belongs to it. Settings from the content table go to
 * the player class itself and need no instance. Starting audio retains the shared player and
 * stores it in the runtime; stepping and exit use that stored pointer, while suspend and resume
 * ask for the shared instance.
 */
#include "Vun_ServicesRuntimePart.h"

#include "Vun_LuaContext.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_PlatformOpenALPlayer.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lua.h"
}

#include <cmath>

namespace Vun {

namespace {

// A whole number of config.lua, 0 when it is none or out of range.
int ReadContentInteger(lua_State* L, const char* key) {
    // Lua converts nil or a value that is not a number to 0. The range is checked before the cast
    // because casting a double that does not fit an int is undefined; 22050.7 becomes 22050.
    lua_getfield(L, -1, key);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return std::isfinite(value) && std::fabs(value) <= 2147483647.0 ? static_cast<int>(value) : 0;
}

} // namespace

const RuntimePart ServicesRuntimePart::kPart = {"services", &ServicesRuntimePart::OnStage};

void ServicesRuntimePart::OnStage(Runtime& runtime, RuntimeStage stage) {
    switch (stage) {
    case RuntimeStage::kReadContent:
        ReadContent(runtime);
        break;
    case RuntimeStage::kStartAudio: {
        PlatformOpenALPlayer* player = PlatformOpenALPlayer::RetainInstance();
        runtime.SetAudioPlayer(player);
        player->SetNotifier(new PlatformNotifier(runtime.VMContext()->GetStateHandle(), false));
        break;
    }
    case RuntimeStage::kStep:
        if (PlatformOpenALPlayer* player = runtime.GetAudioPlayer()) {
            player->Step();
        }
        break;
    case RuntimeStage::kSuspendAudio:
        if (PlatformOpenALPlayer* player = PlatformOpenALPlayer::GetInstance()) {
            player->Suspend();
        }
        break;
    case RuntimeStage::kResume:
        Resume();
        break;
    case RuntimeStage::kExit:
        if (PlatformOpenALPlayer* player = runtime.GetAudioPlayer()) {
            // Pending callbacks are flushed while the runtime still holds the player. The pointer
            // is cleared last, so a later step finds no player.
            player->FlushChannelCallbacks(runtime);
            PlatformOpenALPlayer::ReleaseInstance();
            runtime.SetAudioPlayer(nullptr);
        }
        break;
    default:
        break;
    }
}

// The sound settings of the content table on top of the stack.
void ServicesRuntimePart::ReadContent(Runtime& runtime) {
    lua_State* L = runtime.VMState();
    PlatformOpenALPlayer::SetPlaybackFrequency(ReadContentInteger(L, "audioPlayFrequency"));
    PlatformOpenALPlayer::SetMaxSources(ReadContentInteger(L, "maxSources"));
}

void ServicesRuntimePart::Resume() {
    if (PlatformOpenALPlayer* player = PlatformOpenALPlayer::GetInstance()) {
        if (player->IsSuspended()) {
            player->Resume();
        } else if (player->IsInInterruption()) {
            player->EndInterruption();
        }
    }
}

} // namespace Vun
