/*
 * Lets Lua scripts play sounds and video, record audio, open photo and video pickers and save
 * images, by passing the work to the platform's players, providers and recorders. Event sounds and
 * recorders live in userdata boxes whose finalisers free them, while the players and pickers are
 * fetched from the platform by state handle on each call. Pickers and video share one path: read
 * the arguments, set the listener, begin a session with the runtime, then show or play. Open also
 * hands the completion event code the function that turns a picked bitmap into a display object.
 */
#include "Vun_LuaLibMedia.h"
#include "KestroLuaLog.h"

#include <cstring>

#include "Vun_Display.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_MPlatform.h"
#include "Vun_MediaCompletionData.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

#include <string>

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
// Only its address matters: IsRemoteSource compares pointers, not the character.
const char kRemoteSourceConstant[] = "r";

const MPlatform& PlatformOf(lua_State* L) { return *LuaContext::GetPlatform(L); }
const LuaStateHandle& HandleOf(lua_State* L) { return LuaContext::GetContext(L)->GetStateHandle(); }

// Null comes back both for a value of another type and for a box its finaliser has emptied, so
// callers need only one test.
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

// Takes either an existing sound or file arguments. An existing sound gets a new listener only
// when a second argument is given; otherwise a sound is created on the spot. The sound is returned
// in both cases, or nil when creation failed.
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

// The finalisers empty their box; a script calling one by hand, with any
// value, frees nothing else.
int eventSoundGc(lua_State* L) {
    auto** slot = static_cast<PlatformEventSound**>(Lua::TestUserdata(L, 1, LuaLibMedia::kEventSoundMetatable));
    if (slot && *slot) {
        // Event sounds go back through the platform, unlike recorders, which are deleted directly.
        // Clearing the slot makes a second call do nothing.
        PlatformOf(L).ReleaseEventSound(*slot);
        *slot = nullptr;
    }
    return 0;
}

PlatformAudioPlayer& AudioPlayerOf(lua_State* L) { return PlatformOf(L).GetAudioPlayer(HandleOf(L)); }

// With a path first, loads the file and sets looping or a listener before starting; with anything
// else it plays what the player already holds. A boolean after the file arguments sets looping and
// drops the listener. Otherwise looping is turned off and, when more than one argument was passed,
// that position is given as the listener.
int playSound(lua_State* L) {
    PlatformAudioPlayer& player = AudioPlayerOf(L);
    if (lua_type(L, 1) == LUA_TSTRING) {
        String path(LuaContext::GetAllocator(L));
        const int next = Lua::PathForFileArgs(L, PlatformOf(L), 1, path);
        const char* resolved = path.GetString();
        // An unresolved path returns before Load, so the player keeps the sound it had.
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

// Raises a Lua error for a non-number and clamps to the range 0 to 1 before narrowing: 1.7 becomes
// 1.0 and -0.3 becomes 0.0.
int setSoundVolume(lua_State* L) {
    double volume = luaL_checknumber(L, 1);
    volume = volume < 0.0 ? 0.0 : (volume > 1.0 ? 1.0 : volume);
    AudioPlayerOf(L).SetVolume(static_cast<float>(volume));
    return 0;
}

// The source of a source constant; 0 (the photo library) for anything else.
int SourceAt(lua_State* L, int index) {
    if (lua_islightuserdata(L, index)) {
        const char* p = static_cast<const char*>(lua_touserdata(L, index));
        if (p >= kSourceConstants && p < kSourceConstants + 3) {
            return static_cast<int>(p - kSourceConstants);
        }
    }
    return 0;
}

// Returns two booleans, access first and availability second. With no argument it asks about the
// photo library.
int hasSource(lua_State* L) {
    const int source = SourceAt(L, 1);
    PlatformImageProvider& provider = PlatformOf(L).GetImageProvider(HandleOf(L));
    lua_pushboolean(L, provider.HasAccessToSource(source));
    lua_pushboolean(L, provider.IsSourceAvailable(source));
    return 2;
}

// Video and pickers

// Opens the notifier's session with the runtime without suspending it; the
// listener at listenerIndex (0: none) is set first.
void BeginModalSession(lua_State* L, PlatformModalNotifier& notifier, int listenerIndex) {
    if (listenerIndex != 0) {
        notifier.SetListener(L, listenerIndex);
    }
    // The flag goes in first so that it is already set when the session begins. Without a runtime
    // no session starts, yet the caller still goes on to show or play.
    notifier.SetFlag(PlatformModalNotifier::kDoNotSuspend, true);
    if (Runtime* runtime = LuaContext::GetRuntime(L)) {
        notifier.BeginSession(*runtime);
    }
}

// Pushes the field of the table at index (nil when it is not a table) and
// answers its absolute stack index.
int PushField(lua_State* L, int index, const char* key) {
    if (lua_istable(L, index)) {
        lua_getfield(L, index, key);
    } else {
        lua_pushnil(L);
    }
    // Both branches push one value, so the top is the field's index and calls can be nested inside
    // SourceAt or ListenerIndex. The value stays until the caller's lua_settop drops it.
    return lua_gettop(L);
}

// The destination path of a {filename, baseDir, type} table; empty for none.
bool DestinationPath(lua_State* L, int index, std::string& path) {
    bool isImage = false;
    const int top = lua_gettop(L);
    const bool found = lua_istable(L, index) && LuaLibSystem::PathForTable(L, index, isImage) > 0 &&
                       lua_type(L, -1) == LUA_TSTRING;
    if (found) {
        // Copied before lua_settop drops the Lua string, which could then be collected.
        path = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return found;
}

// An index of 0 means no listener or no destination. The destination is resolved before the
// session begins, and a null path tells the provider there is none. Both indexes must still be
// valid here, so callers restore the stack top only afterwards.
void ShowImagePicker(lua_State* L, int source, int listenerIndex, int destinationIndex) {
    PlatformImageProvider& provider = PlatformOf(L).GetImageProvider(HandleOf(L));
    std::string path;
    const bool hasPath = destinationIndex != 0 && DestinationPath(L, destinationIndex, path);
    BeginModalSession(L, provider, listenerIndex);
    provider.Show(source, hasPath ? path.c_str() : nullptr, L);
}

// The listener given at index, if it is one.
int ListenerIndex(lua_State* L, int index) {
    const int type = lua_type(L, index);
    // Made absolute so that the index stays right when more values are pushed; 0 stands for none,
    // which BeginModalSession skips.
    return (type == LUA_TFUNCTION || type == LUA_TTABLE) ? Lua::Normalize(L, index) : 0;
}

// media.show( source, listener [, {filename, baseDir, type}] )
int show(lua_State* L) {
    const int top = lua_gettop(L);
    const int source = SourceAt(L, 1);
    int listener = 0;
    // The second argument is either the listener itself or a table with a listener field.
    if (Lua::IsListener(L, 2, CompletionEvent::kName)) {
        listener = 2;
    } else {
        listener = ListenerIndex(L, PushField(L, 2, "listener"));
    }
    ShowImagePicker(L, source, listener, lua_istable(L, 3) ? 3 : 0);
    lua_settop(L, top);
    return 0;
}

// media.capturePhoto( {destination, listener} ): the options are the last
// argument.
int capturePhoto(lua_State* L) {
    const int top = lua_gettop(L);
    const int options = top;
    const int destination = PushField(L, options, "destination");
    const int listener = ListenerIndex(L, PushField(L, options, "listener"));
    ShowImagePicker(L, kCameraSource, listener, lua_istable(L, destination) ? destination : 0);
    lua_settop(L, top);
    return 0;
}

// media.selectPhoto( {mediaSource, destination, listener} )
int selectPhoto(lua_State* L) {
    const int top = lua_gettop(L);
    // A missing mediaSource arrives at SourceAt as nil and becomes 0, the photo library.
    const int source = SourceAt(L, PushField(L, 1, "mediaSource"));
    const int destination = PushField(L, 1, "destination");
    const int listener = ListenerIndex(L, PushField(L, 1, "listener"));
    ShowImagePicker(L, source, listener, lua_istable(L, destination) ? destination : 0);
    lua_settop(L, top);
    return 0;
}

// Video counterpart of ShowImagePicker, without a destination path. maxDuration is -1 when the
// script gave none, and quality runs from 0 for low to 2 for high.
void ShowVideoPicker(lua_State* L, int source, int listenerIndex, int maxDuration, int quality) {
    PlatformVideoProvider& provider = PlatformOf(L).GetVideoProvider(HandleOf(L));
    BeginModalSession(L, provider, listenerIndex);
    provider.Show(source, L, maxDuration, quality);
}

// media.captureVideo( {listener, preferredMaxDuration, preferredQuality} )
int captureVideo(lua_State* L) {
    const int top = lua_gettop(L);
    const int listener = ListenerIndex(L, PushField(L, 1, "listener"));
    const int durationIndex = PushField(L, 1, "preferredMaxDuration");
    // lua_isnumber accepts numeric strings too, so "30" passes the test; a missing or other value
    // gives -1.
    const int duration = lua_isnumber(L, durationIndex) ? Lua::ToInt32(L, durationIndex) : -1;
    const int qualityIndex = PushField(L, 1, "preferredQuality");
    // Starts at low, so a missing or non-string value passes silently and only an unrecognized
    // name warns.
    int quality = 0;
    if (lua_type(L, qualityIndex) == LUA_TSTRING) {
        const char* name = lua_tostring(L, qualityIndex);
        if (std::strcmp(name, "high") == 0) {
            quality = 2;
        } else if (std::strcmp(name, "medium") == 0) {
            quality = 1;
        } else if (std::strcmp(name, "low") != 0) {
            KestroLuaWarning(L, "media.captureVideo() quality '%s' is not recognized.  Defaulting to 'low'", name);
        }
    }
    ShowVideoPicker(L, kCameraSource, listener, duration, quality);
    lua_settop(L, top);
    return 0;
}

// media.selectVideo( {mediaSource, listener} )
int selectVideo(lua_State* L) {
    const int top = lua_gettop(L);
    const int source = SourceAt(L, PushField(L, 1, "mediaSource"));
    const int listener = ListenerIndex(L, PushField(L, 1, "listener"));
    ShowVideoPicker(L, source, listener, -1, 0);
    lua_settop(L, top);
    return 0;
}

// media.playVideo( path [, baseDir | media.RemoteSource] [, showControls] [, listener] )
int playVideo(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        return 0;
    }
    const MPlatform& platform = PlatformOf(L);
    String path(LuaContext::GetAllocator(L));
    bool isRemote = false;
    int next = 2;
    // A remote address is used as given and skips the path lookup.
    if (LuaLibMedia::IsRemoteSource(L, 2)) {
        isRemote = true;
        path.Set(lua_tostring(L, 1));
        next = 3;
    } else {
        next = Lua::PathForFileArgs(L, platform, 1, path);
    }
    PlatformVideoPlayer& player = platform.GetVideoPlayer(HandleOf(L));
    const char* resolved = path.GetString();
    // Loading comes before the session, so a failure returns with no session begun and the
    // controls flag unchanged.
    if (!resolved || !*resolved || !player.Load(resolved, isRemote)) {
        KestroLuaWarning(L, "media.playVideo() could not load video from path '%s'",
                         resolved && *resolved ? resolved : lua_tostring(L, 1));
        return 0;
    }
    // next is the position of showControls and next + 1 that of the listener: with
    // media.RemoteSource second they are 3 and 4. A missing showControls reads as false.
    player.SetFlag(PlatformVideoPlayer::kShowControls, lua_toboolean(L, next) != 0);
    BeginModalSession(L, player, ListenerIndex(L, next + 1));
    player.Play();
    return 0;
}

// media.save( filename [, baseDir] ): the image file into the photo album.
int save(lua_State* L) {
    const MPlatform& platform = PlatformOf(L);
    int index = 1;
    int kind = MPlatform::kResourceDir;
    const char* filename = LuaLibSystem::GetPathArgs(L, index, kind);
    String path(LuaContext::GetAllocator(L));
    if (filename) {
        platform.PathForFile(filename, kind, MPlatform::kTestFileExists, path);
    }
    // With no filename the lookup is skipped and the path stays null, so this branch handles that
    // case too.
    if (!path.GetString()) {
        Vun_LogPrintf("ERROR: media.save() file '%s' does not exist\n", filename ? filename : "");
        return 0;
    }
    platform.SaveImageToPhotoLibrary(path.GetString());
    return 0;
}

// The picked photo of a completion event: an image object on the current
// stage that owns the bitmap.
bool PushPickedImage(lua_State* L, PlatformBitmap* bitmap) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    if (!runtime) {
        return false;
    }
    Display& display = runtime->GetDisplay();
    BitmapPaint* paint = BitmapPaint::NewFromBitmap(display.GetTextureFactory(), bitmap, false);
    if (!paint) {
        return false;
    }
    const Vertex2 origin{0.0f, 0.0f};
    if (!LuaLibDisplay::PushImageFromBitmap(L, &origin, paint, display, nullptr)) {
        delete paint;  // and the bitmap with it
        // The answer is still true, with nil as the value; false is kept for the exits above,
        // where nothing was pushed.
        lua_pushnil(L);
    }
    return true;
}

// Recorders

PlatformAudioRecorder* ToRecorder(lua_State* L, int index) {
    auto** slot =
        static_cast<PlatformAudioRecorder**>(Lua::TestUserdata(L, index, LuaLibMedia::kAudioRecorderMetatable));
    return slot ? *slot : nullptr;
}

int newRecording(lua_State* L) {
    // The type test keeps lua_tostring from converting a number in place. Without a string the
    // recorder is created with a null file name.
    const char* file = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    PlatformAudioRecorder* recorder = PlatformOf(L).CreateAudioRecorder(HandleOf(L), file);
    if (!recorder) {
        KestroLuaWarning(L, "failed to create audio recorder '%s'", file ? file : "");
        lua_pushnil(L);
        return 1;
    }
    // From here the box owns the recorder, and recorderGc deletes it.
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
        // The argument is checked only once a live recorder is found, so a bad rate raises an
        // error there and is ignored otherwise.
        recorder->SetSampleRate(Vun_SaturatingCast<uint32_t>(luaL_checknumber(L, 2)));
    }
    return 0;
}

int isRecording(lua_State* L) {
    PlatformAudioRecorder* recorder = ToRecorder(L, 1);
    lua_pushboolean(L, recorder && recorder->IsRecording());
    return 1;
}

// Serves as the __index metamethod by searching the method table for the key. A foreign value, an
// emptied box or an unknown key gives nil, so a recorder's methods are gone once its finaliser has
// run.
int recorderIndex(lua_State* L) {
    static const luaL_Reg kMethods[] = {
        {"startRecording", startRecording}, {"stopRecording", stopRecording}, {"getSampleRate", getSampleRate},
        {"setSampleRate", setSampleRate},   {"isRecording", isRecording},     {nullptr, nullptr},
    };
    // Null for a key that is neither a string nor a number, hence the test before strcmp.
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

// Deletes the recorder the box owns. The cleared slot makes a repeated call do nothing and
// ToRecorder answer null.
int recorderGc(lua_State* L) {
    auto** slot =
        static_cast<PlatformAudioRecorder**>(Lua::TestUserdata(L, 1, LuaLibMedia::kAudioRecorderMetatable));
    if (slot && *slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

} // namespace

// Compares the address, so the string "r" or another light userdata is not mistaken for the
// constant.
bool LuaLibMedia::IsRemoteSource(lua_State* L, int index) {
    return lua_islightuserdata(L, index) && lua_touserdata(L, index) == kRemoteSourceConstant;
}

// Sets up the metatables before the functions that box sounds and recorders can be called. Each
// metatable is popped once filled, because the registry keeps it under its name, and the media
// table is then left on the stack as the one result.
int LuaLibMedia::Open(lua_State* L) {
    MediaCompletionData::SetImagePusher(&PushPickedImage);
    luaL_newmetatable(L, kAudioRecorderMetatable);
    lua_pushcfunction(L, recorderGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, recorderIndex);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    // Event sounds get a finaliser but no __index, so they have no methods and scripts pass them
    // back to playEventSound.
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
        {"playVideo", playVideo},
        {"show", show},
        {"capturePhoto", capturePhoto},
        {"selectPhoto", selectPhoto},
        {"captureVideo", captureVideo},
        {"selectVideo", selectVideo},
        {"hasSource", hasSource},
        {"save", save},
        {"newRecording", newRecording},
        {nullptr, nullptr},
    };
    luaL_register(L, kName, kFunctions);
    const char* names[] = {"PhotoLibrary", "Camera", "SavedPhotosAlbum"};
    // The order of names must match the source numbers: Camera gets the address of byte 1, which
    // SourceAt turns back into 1.
    for (int i = 0; i < 3; ++i) {
        lua_pushlightuserdata(L, const_cast<char*>(kSourceConstants + i));
        lua_setfield(L, -2, names[i]);
    }
    lua_pushlightuserdata(L, const_cast<char*>(kRemoteSourceConstant));
    lua_setfield(L, -2, "RemoteSource");
    return 1;
}

} // namespace Vun
