#include "Vun_LuaLibMedia.h"
#include "KestroLuaLog.h"

#include <cstring>

#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char LuaLibMedia::kName[] = "media";
const char LuaLibMedia::kEventSoundMetatable[] = "media.EventSound";
const char LuaLibMedia::kAudioRecorderMetatable[] = "media.AudioRecorder";

namespace {

// The constants are addresses inside these strings: the byte is the source.
const char kSourceConstants[] = "plc";
const char kRemoteSourceConstant[] = "r";

const MPlatform& PlatformOf(lua_State* L) { return *LuaContext::GetPlatform(L); }
const LuaStateHandle& HandleOf(lua_State* L) { return LuaContext::GetContext(L)->GetStateHandle(); }

PlatformEventSound* ToEventSound(lua_State* L, int index) {
    auto** slot = static_cast<PlatformEventSound**>(Lua::TestUserdata(L, index, LuaLibMedia::kEventSoundMetatable));
    return slot ? *slot : nullptr;
}

void PushEventSound(lua_State* L, PlatformEventSound* sound) {
    Lua::PushUserdata(L, sound, LuaLibMedia::kEventSoundMetatable);
}

// Makes an event sound for the file arguments from index; the value after
// them becomes its listener. Pushes the sound, or nil with a warning.
PlatformEventSound* NewEventSound(lua_State* L, int index) {
    const MPlatform& platform = PlatformOf(L);
    String path(LuaContext::GetAllocator(L));
    const int next = Lua::PathForFileArgs(L, platform, index, path);
    PlatformEventSound* sound = platform.CreateEventSound(HandleOf(L), path.GetString());
    if (!sound) {
        KestroLuaWarning(L, "failed to create event sound '%s'", lua_tostring(L, index));
        lua_pushnil(L);
        return nullptr;
    }
    sound->SetListener(L, next);
    PushEventSound(L, sound);
    return sound;
}

int newEventSound(lua_State* L) {
    NewEventSound(L, 1);
    return 1;
}

int playEventSound(lua_State* L) {
    PlatformEventSound* sound = ToEventSound(L, 1);
    if (sound) {
        if (lua_gettop(L) >= 2) {
            sound->SetListener(L, 2);
        }
        lua_pushvalue(L, 1);
    } else {
        sound = NewEventSound(L, 1);
    }
    if (sound) {
        PlatformOf(L).PlayEventSound(sound);
    }
    return 1;
}

int eventSoundGc(lua_State* L) {
    auto** slot = static_cast<PlatformEventSound**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        PlatformOf(L).ReleaseEventSound(*slot);
        *slot = nullptr;
    }
    return 0;
}

PlatformAudioPlayer& AudioPlayerOf(lua_State* L) { return PlatformOf(L).GetAudioPlayer(HandleOf(L)); }

int playSound(lua_State* L) {
    PlatformAudioPlayer& player = AudioPlayerOf(L);
    if (lua_type(L, 1) == LUA_TSTRING) {
        String path(LuaContext::GetAllocator(L));
        const int next = Lua::PathForFileArgs(L, PlatformOf(L), 1, path);
        const char* resolved = path.GetString();
        if (!resolved || !*resolved) {
            KestroLuaWarning(L, "media.playSound() could not load sound from path '%s'", lua_tostring(L, 1));
            return 0;
        }
        player.Load(resolved);
        if (lua_type(L, next) == LUA_TBOOLEAN) {
            player.ReleaseListener();
            player.SetLooping(lua_toboolean(L, next) != 0);
        } else {
            player.SetLooping(false);
            if (lua_gettop(L) > 1) {
                player.SetListener(L, next);
            }
        }
    }
    player.Play();
    return 0;
}

int pauseSound(lua_State* L) {
    AudioPlayerOf(L).Pause();
    return 0;
}

int stopSound(lua_State* L) {
    AudioPlayerOf(L).Stop();
    return 0;
}

int getSoundVolume(lua_State* L) {
    lua_pushnumber(L, AudioPlayerOf(L).GetVolume());
    return 1;
}

int setSoundVolume(lua_State* L) {
    double volume = luaL_checknumber(L, 1);
    volume = volume < 0.0 ? 0.0 : (volume > 1.0 ? 1.0 : volume);
    AudioPlayerOf(L).SetVolume(static_cast<float>(volume));
    return 0;
}

int hasSource(lua_State* L) {
    int source = 0;
    if (lua_islightuserdata(L, 1)) {
        const char* p = static_cast<const char*>(lua_touserdata(L, 1));
        if (p >= kSourceConstants && p < kSourceConstants + 3) {
            source = static_cast<int>(p - kSourceConstants);
        }
    }
    PlatformImageProvider& provider = PlatformOf(L).GetImageProvider(HandleOf(L));
    lua_pushboolean(L, provider.HasAccessToSource(source));
    lua_pushboolean(L, provider.IsSourceAvailable(source));
    return 2;
}

// Recorders

PlatformAudioRecorder* ToRecorder(lua_State* L, int index) {
    auto** slot =
        static_cast<PlatformAudioRecorder**>(Lua::TestUserdata(L, index, LuaLibMedia::kAudioRecorderMetatable));
    return slot ? *slot : nullptr;
}

int newRecording(lua_State* L) {
    const char* file = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    PlatformAudioRecorder* recorder = PlatformOf(L).CreateAudioRecorder(HandleOf(L), file);
    if (!recorder) {
        KestroLuaWarning(L, "failed to create audio recorder '%s'", file ? file : "");
        lua_pushnil(L);
        return 1;
    }
    Lua::PushUserdata(L, recorder, LuaLibMedia::kAudioRecorderMetatable);
    return 1;
}

int startRecording(lua_State* L) {
    if (PlatformAudioRecorder* recorder = ToRecorder(L, 1)) {
        recorder->StartRecording();
    }
    return 0;
}

int stopRecording(lua_State* L) {
    if (PlatformAudioRecorder* recorder = ToRecorder(L, 1)) {
        recorder->StopRecording();
    }
    return 0;
}

int getSampleRate(lua_State* L) {
    PlatformAudioRecorder* recorder = ToRecorder(L, 1);
    lua_pushinteger(L, recorder ? recorder->GetSampleRate() : 0);
    return 1;
}

int setSampleRate(lua_State* L) {
    if (PlatformAudioRecorder* recorder = ToRecorder(L, 1)) {
        const float rate = static_cast<float>(luaL_checknumber(L, 2));
        recorder->SetSampleRate(rate > 0.0f ? static_cast<uint32_t>(rate) : 0u);
    }
    return 0;
}

int isRecording(lua_State* L) {
    PlatformAudioRecorder* recorder = ToRecorder(L, 1);
    lua_pushboolean(L, recorder && recorder->IsRecording());
    return 1;
}

int recorderIndex(lua_State* L) {
    static const luaL_Reg kMethods[] = {
        {"startRecording", startRecording}, {"stopRecording", stopRecording}, {"getSampleRate", getSampleRate},
        {"setSampleRate", setSampleRate},   {"isRecording", isRecording},     {nullptr, nullptr},
    };
    const char* key = lua_tostring(L, 2);
    if (ToRecorder(L, 1) && key) {
        for (const luaL_Reg* method = kMethods; method->name; ++method) {
            if (std::strcmp(key, method->name) == 0) {
                Lua::PushCachedFunction(L, method->func);
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int recorderGc(lua_State* L) {
    auto** slot = static_cast<PlatformAudioRecorder**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

} // namespace

int LuaLibMedia::Open(lua_State* L) {
    luaL_newmetatable(L, kAudioRecorderMetatable);
    lua_pushcfunction(L, recorderGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, recorderIndex);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_newmetatable(L, kEventSoundMetatable);
    lua_pushcfunction(L, eventSoundGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    static const luaL_Reg kFunctions[] = {
        {"newEventSound", newEventSound},
        {"playEventSound", playEventSound},
        {"playSound", playSound},
        {"pauseSound", pauseSound},
        {"stopSound", stopSound},
        {"getSoundVolume", getSoundVolume},
        {"setSoundVolume", setSoundVolume},
        {"hasSource", hasSource},
        {"newRecording", newRecording},
        {nullptr, nullptr},
    };
    luaL_register(L, kName, kFunctions);
    const char* names[] = {"PhotoLibrary", "Camera", "SavedPhotosAlbum"};
    for (int i = 0; i < 3; ++i) {
        lua_pushlightuserdata(L, const_cast<char*>(kSourceConstants + i));
        lua_setfield(L, -2, names[i]);
    }
    lua_pushlightuserdata(L, const_cast<char*>(kRemoteSourceConstant));
    lua_setfield(L, -2, "RemoteSource");
    return 1;
}

} // namespace Vun
