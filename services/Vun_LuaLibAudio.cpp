/*
 * Connects the Lua `audio` table to the runtime's player. Arguments are first turned into the
 * player's terms: light userdata into a live sound, 1-based channel numbers into 0-based ones with
 * -1 for all, and options tables into a channel. Results go back the other way, with 0 for no
 * channel or source. Without a player most functions answer zero, false, nil or nothing, but
 * getDuration raises an error. The session functions talk to AudioSessionManager instead of the
 * player, and Open also registers the `al` library.
 */
#include "Vun_LuaLibAudio.h"
#include "KestroLuaLog.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "Vun_AudioSessionManager.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibAl.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_MPlatform.h"
#include "Vun_NumberConversion.h"
#include "Vun_PlatformOpenALPlayer.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char LuaLibAudio::kName[] = "audio";

namespace {

using Player = PlatformOpenALPlayer;
using Sound = PlatformOpenALPlayer::Sound;

const char kInvalidSound[] = "Warning: %s: invalid sound object %p (previously disposed?)\n";

// The runtime's player; null when the runtime started without audio.
Player* PlayerOf(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    return runtime ? runtime->GetAudioPlayer() : nullptr;
}

// The live sound of the handle at index, or a Lua error naming the function.
Sound* CheckSound(lua_State* L, Player& player, int index, const char* functionName) {
    const void* handle = lua_touserdata(L, index);
    // lua_touserdata gives null for a value that is no userdata, so such an argument is looked up
    // as a null handle.
    Sound* sound = player.GetSound(handle);
    if (!sound) {
        // luaL_error does not return, so callers may use the result without a null check.
        luaL_error(L, kInvalidSound, functionName, handle);
    }
    return sound;
}

// Script numbers are range-checked before they become ints: any number a
// script passes, however large, NaN or infinite, gives a value the player
// takes as it is.

// The 1-based channel number at index as the mixer's 0-based channel: 0
// names all channels (-1); a number that names no channel (negative, past
// the last channel, NaN) stays outside the mixer's range.
int ChannelAt(lua_State* L, int index) {
    const lua_Number number = lua_tonumber(L, index);
    // Only NaN differs from itself. With N channels, N gives the last index N - 1, while N + 1 and
    // anything larger give N, one past the end.
    if (number != number || number >= AudioMixer::kChannelCount + 1) {
        return AudioMixer::kChannelCount;
    }
    // Channel 3 gives 2 and 0 gives -1. Numbers from -1 down become -2, which keeps them apart
    // from the -1 that means all; testing before the cast also keeps huge negative values out of
    // an undefined conversion.
    return number <= -1 ? -2 : static_cast<int>(number) - 1;
}

// The OpenAL source name at index; 0 (no source) when the number cannot be
// one.
ALuint SourceAt(lua_State* L, int index) {
    const lua_Number number = lua_tonumber(L, index);
    // The upper bound is 2 to the power 32, one more than the largest ALuint. NaN fails both
    // comparisons and gives 0, as does a fraction below 1.
    return number >= 1 && number < 4294967296.0 ? static_cast<ALuint>(number) : 0;
}

// A count or a time in milliseconds: truncated, saturated at int's limits.
int IntegerAt(lua_State* L, int index) { return Lua::ToInt32(L, index); }

// A volume: a number beyond float's range becomes its largest value.
float VolumeOf(lua_Number number) {
    return static_cast<float>(std::clamp<lua_Number>(number, -FLT_MAX, FLT_MAX));
}

// The channel an options table selects: its `channel` (1-based), replaced
// by the channel of its `source` when given; -1 when neither.
int SelectionFromTable(lua_State* L, Player& player, int index) {
    int channel = -1;
    lua_getfield(L, index, "channel");
    // lua_isnumber also accepts numeric strings, so channel = "3" selects the same channel as 3.
    if (lua_isnumber(L, -1)) {
        channel = ChannelAt(L, -1);
    }
    lua_pop(L, 1);
    lua_getfield(L, index, "source");
    if (lua_isnumber(L, -1)) {
        // Read second so that it wins: with both keys given, the channel read above is
        // overwritten.
        channel = player.GetChannelFromSource(SourceAt(L, -1));
    }
    lua_pop(L, 1);
    return channel;
}

// A channel number or an options table at index; -1 (all) when absent.
int Selection(lua_State* L, Player& player, int index) {
    if (lua_istable(L, index)) {
        return SelectionFromTable(L, player, index);
    }
    if (lua_isnumber(L, index)) {
        return ChannelAt(L, index);
    }
    // Values that are neither table nor number end here as well, so pause(true) acts on all
    // channels just as pause() does.
    return -1;
}

int OptionalInteger(lua_State* L, int table, const char* key, int fallback) {
    lua_getfield(L, table, key);
    // A key that is missing or holds something other than a number gives the fallback without an
    // error.
    const int value = lua_isnumber(L, -1) ? IntegerAt(L, -1) : fallback;
    lua_pop(L, 1);
    return value;
}

int PushCount(lua_State* L, int count) {
    // A negative answer from the player reaches the script as 0.
    lua_pushinteger(L, count > 0 ? count : 0);
    return 1;
}

// Turns argument 1 and an optional base directory at baseIndex into a path. The caller owns path
// and must keep it while it uses the returned text; after a failed load it also shows whether the
// file was found.
const char* ResolvePath(lua_State* L, int baseIndex, String& path) {
    int kind = MPlatform::kResourceDir;
    // Anything but light userdata leaves the resource directory in force. That is how loadStream
    // can have its options table at index 2.
    if (lua_islightuserdata(L, baseIndex)) {
        kind = LuaLibSystem::ToDirectoryOrResource(L, baseIndex);
    }
    LuaContext::GetPlatform(L)->PathForFile(lua_tostring(L, 1), kind, 0, path);
    return path.GetString();
}

// ----------------------------------------------------------------------------
// Loading

// Why a file did not load: not found, or what the decoder said of it.
void ExplainLoadFailure(lua_State* L, Player& player, const String& path) {
    if (path.IsEmpty()) {
        KestroLuaWarning(L, "there is no file '%s'", lua_tostring(L, 1));
    } else {
        // The message goes through "%s" so that a percent sign in it is not read as a format.
        KestroLuaWarning(L, "%s", player.GetLastError().c_str());
    }
}

int loadSound(lua_State* L) {
    Player* player = PlayerOf(L);
    // lua_type does not convert, so a number is refused here although Lua could turn it into a
    // string.
    if (lua_type(L, 1) != LUA_TSTRING || !player) {
        lua_pushnil(L);
        return 1;
    }
    String path(LuaContext::GetPlatform(L)->GetAllocator());
    Sound* sound = player->LoadSound(ResolvePath(L, 2, path));
    if (!sound) {
        KestroLuaWarning(L, "audio.loadSound() failed to create sound '%s'", lua_tostring(L, 1));
        ExplainLoadFailure(L, *player, path);
        lua_pushnil(L);
        return 1;
    }
    // The script holds a handle, not the Sound itself. Later calls look it up again through
    // GetSound, which is how a disposed sound is noticed.
    lua_pushlightuserdata(L, player->GetHandle(sound));
    return 1;
}

int loadStream(lua_State* L) {
    Player* player = PlayerOf(L);
    if (lua_type(L, 1) != LUA_TSTRING || !player) {
        // No result at all, unlike loadSound, which pushes nil in the same case.
        return 0;
    }
    // Both loadStream(file, options) and loadStream(file, baseDir, options) are accepted. 0 means
    // no options, since Lua's argument indices start at 1.
    const int options = lua_istable(L, 2) ? 2 : (lua_istable(L, 3) ? 3 : 0);
    uint32_t sizes[4] = {0, 0, 0, 0};
    if (options) {
        // The order is that of the size arguments of LoadStream below.
        const char* keys[4] = {"bufferSize", "maxQueueBuffers", "startupBuffers", "buffersQueuedPerUpdate"};
        for (int i = 0; i < 4; ++i) {
            const int value = OptionalInteger(L, options, keys[i], 0);
            // Negative values become 0 before the cast; -1 would otherwise turn into 4294967295.
            sizes[i] = value > 0 ? static_cast<uint32_t>(value) : 0;
        }
    }
    String path(LuaContext::GetPlatform(L)->GetAllocator());
    Sound* sound = player->LoadStream(ResolvePath(L, 2, path), sizes[0], sizes[1], sizes[2], sizes[3]);
    if (!sound) {
        KestroLuaWarning(L, "audio.loadStream() failed to create stream '%s'", lua_tostring(L, 1));
        ExplainLoadFailure(L, *player, path);
        lua_pushnil(L);
        return 1;
    }
    lua_pushlightuserdata(L, player->GetHandle(sound));
    return 1;
}

int dispose(lua_State* L) {
    Player* player = PlayerOf(L);
    if (!lua_islightuserdata(L, 1) || !player) {
        return 0;
    }
    // CheckSound raises an error for a handle that is no longer live, so disposing of a sound
    // twice never reaches the player's Dispose a second time.
    player->Dispose(CheckSound(L, *player, 1, "audio.dispose"));
    return 0;
}

// ----------------------------------------------------------------------------
// Playing

int play(lua_State* L) {
    Player* player = PlayerOf(L);
    if (!lua_islightuserdata(L, 1) || !player) {
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        return 2;
    }
    // An invalid handle raises its error here, before onComplete is put in the registry, where the
    // jump out would leave it behind.
    Sound* sound = CheckSound(L, *player, 1, "audio.playChannelTimed");
    int channel = -1;
    int loops = 0;
    int duration = -1;
    int fade = 0;
    int ref = Player::kNoFunction;
    if (lua_istable(L, 2)) {
        channel = SelectionFromTable(L, *player, 2);
        loops = OptionalInteger(L, 2, "loops", 0);
        duration = OptionalInteger(L, 2, "duration", -1);
        fade = OptionalInteger(L, 2, "fadein", 0);
        // The value of fadein is the fallback for fadeIn: {fadein = 100} gives 100, and {fadein =
        // 100, fadeIn = 500} gives 500.
        fade = OptionalInteger(L, 2, "fadeIn", fade);
        lua_getfield(L, 2, "onComplete");
        if (lua_isfunction(L, -1)) {
            // luaL_ref pops the function and keeps it alive in the registry; the other branch has
            // to pop by hand, so both leave the stack level.
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
        } else {
            lua_pop(L, 1);
        }
    }
    const int used = player->PlayWithCallback(L, ref, channel, sound, loops, fade, duration);
    // Back to the script's numbering: mixer channel 0 is reported as 1, and a negative answer as
    // channel 0 with source 0.
    lua_pushinteger(L, used >= 0 ? used + 1 : 0);
    lua_pushinteger(L, used >= 0 ? static_cast<lua_Integer>(player->GetSourceFromChannel(used)) : 0);
    return 2;
}

int pause(lua_State* L) {
    Player* player = PlayerOf(L);
    // Selection needs a player to look up sources, so it runs only when there is one.
    return PushCount(L, player ? player->PauseChannel(Selection(L, *player, 1)) : 0);
}

int resume(lua_State* L) {
    Player* player = PlayerOf(L);
    return PushCount(L, player ? player->ResumeChannel(Selection(L, *player, 1)) : 0);
}

// The channel a stop-like function's argument at index names; false (with
// the function's message logged) when it names none.
struct StopMessages {
    // Logged when the argument has a usable type but selects a channel below 0, which includes the
    // -1 for all.
    const char* fNoChannel;
    const char* fNil;
    // Logged as an error, while the other two are warnings.
    const char* fWrongType;
};

// Stricter than Selection: -1 is refused, so a stop aimed at one channel cannot turn into a stop
// of all through a 0 or an empty table. On true, channel is at least 0, though it may lie past the
// last one.
bool StopSelection(lua_State* L, Player& player, int index, const StopMessages& messages, int* channel,
                   bool* logError) {
    *logError = false;
    switch (lua_type(L, index)) {
    case LUA_TTABLE:
        *channel = SelectionFromTable(L, player, index);
        break;
    case LUA_TNUMBER:
        *channel = ChannelAt(L, index);
        break;
    case LUA_TNIL:
        KestroLuaWarning(L, "%s", messages.fNil);
        return false;
    // A numeric string such as "3" comes here too, because lua_type looks at the type without
    // converting.
    default:
        KestroLuaError(L, "%s", messages.fWrongType);
        *logError = true;
        return false;
    }
    // ChannelAt makes -1 of 0 and -2 of negative numbers, so both are caught by this one test.
    if (*channel < 0) {
        KestroLuaWarning(L, "%s", messages.fNoChannel);
        return false;
    }
    return true;
}

int stop(lua_State* L) {
    Player* player = PlayerOf(L);
    if (!player) {
        return PushCount(L, 0);
    }
    // The argument count tells stop() from stop(nil): the first halts all channels, the second is
    // a likely slip in the script and only draws a warning.
    if (lua_gettop(L) == 0) {
        return PushCount(L, player->HaltChannel(-1));
    }
    static const StopMessages kMessages = {
        "audio.stop() called with 0, negative, or no channel/source. To stop all channels, call audio.stop() with no parameters",
        "audio.stop() called with nil. To stop all channels, call audio.stop() with no parameters",
        "audio.stop() called with unexpected parameter type",
    };
    int channel = -1;
    bool wrongType = false;
    if (!StopSelection(L, *player, 1, kMessages, &channel, &wrongType)) {
        // A wrong type returns no value; nil or an unusable channel returns a count of 0.
        return wrongType ? 0 : PushCount(L, 0);
    }
    return PushCount(L, player->HaltChannel(channel));
}

int stopWithDelay(lua_State* L) {
    // Checked before the player, so a missing or non-numeric delay raises an error even when there
    // is no audio.
    const int ms = Vun_SaturatingCast<int>(luaL_checknumber(L, 1));
    Player* player = PlayerOf(L);
    if (!player) {
        return PushCount(L, 0);
    }
    int channel = -1;
    if (lua_gettop(L) == 2) {
        static const StopMessages kMessages = {
            "audio.stopWithDelay() called with 0, negative, or no channel/source. To stop all channels, call audio.stopWithDelay() with no parameters",
            "audio.stopWithDelay() called with nil. To stop all channels, call audio.stopWithDelay() with no second parameter",
            "audio.stopWithDelay() called with unexpected second parameter type",
        };
        bool wrongType = false;
        if (!StopSelection(L, *player, 2, kMessages, &channel, &wrongType)) {
            return wrongType ? 0 : PushCount(L, 0);
        }
    }
    // channel is still -1 when just the delay was given, and the delay then applies to all
    // channels.
    return PushCount(L, player->ExpireChannel(channel, ms));
}

int fadeOut(lua_State* L) {
    Player* player = PlayerOf(L);
    if (!player) {
        return PushCount(L, 0);
    }
    int channel = -1;
    int time = 1000;
    // Without a table the defaults stand: all channels, over 1000 milliseconds. A bare channel
    // number is not looked at.
    if (lua_istable(L, 1)) {
        channel = SelectionFromTable(L, *player, 1);
        time = OptionalInteger(L, 1, "time", 1000);
    }
    return PushCount(L, player->FadeOutChannel(channel, time));
}

int fade(lua_State* L) {
    Player* player = PlayerOf(L);
    if (!player) {
        return PushCount(L, 0);
    }
    int channel = -1;
    int time = 1000;
    // A fade without a volume goes to silence.
    float volume = 0.0f;
    if (lua_istable(L, 1)) {
        channel = SelectionFromTable(L, *player, 1);
        time = OptionalInteger(L, 1, "time", 1000);
        lua_getfield(L, 1, "volume");
        if (lua_isnumber(L, -1)) {
            volume = VolumeOf(lua_tonumber(L, -1));
        }
        lua_pop(L, 1);
    }
    return PushCount(L, player->FadeChannel(channel, time, volume));
}

// ----------------------------------------------------------------------------
// Volumes

int setVolume(lua_State* L) {
    const float volume = VolumeOf(luaL_checknumber(L, 1));
    Player* player = PlayerOf(L);
    bool ok = false;
    if (player) {
        // Only a second argument that is a table selects channels. With {channel = 0} the call is
        // SetVolumeChannel(-1), not a change of the master volume, which setVolume(0.5) alone
        // makes.
        ok = (lua_gettop(L) == 2 && lua_istable(L, 2))
                 ? player->SetVolumeChannel(SelectionFromTable(L, *player, 2), volume)
                 : player->SetMasterVolume(volume);
    }
    lua_pushboolean(L, ok);
    return 1;
}

int getVolume(lua_State* L) {
    Player* player = PlayerOf(L);
    float volume = 0.0f;
    if (player) {
        // Chooses as setVolume does, one index lower because no volume comes first.
        volume = (lua_gettop(L) == 1 && lua_istable(L, 1)) ? player->GetVolumeChannel(SelectionFromTable(L, *player, 1))
                                                           : player->GetMasterVolume();
    }
    lua_pushnumber(L, volume);
    return 1;
}

// Shared body of setMaxVolume and setMinVolume; set is the player method that takes the channel
// and the limit. Unlike setVolume, a call without a table goes to channel -1 and leaves the master
// volume alone.
int SetLimit(lua_State* L, bool (Player::*set)(int, float)) {
    const float volume = VolumeOf(luaL_checknumber(L, 1));
    Player* player = PlayerOf(L);
    bool ok = false;
    if (player) {
        const int channel = (lua_gettop(L) == 2 && lua_istable(L, 2)) ? SelectionFromTable(L, *player, 2) : -1;
        ok = (player->*set)(channel, volume);
    }
    lua_pushboolean(L, ok);
    return 1;
}

// Counterpart of SetLimit for reading. The answer for -1 is whatever the player gives for all
// channels, and 0 when there is no player.
int GetLimit(lua_State* L, float (Player::*get)(int)) {
    Player* player = PlayerOf(L);
    float volume = 0.0f;
    if (player) {
        const int channel = (lua_gettop(L) == 1 && lua_istable(L, 1)) ? SelectionFromTable(L, *player, 1) : -1;
        volume = (player->*get)(channel);
    }
    lua_pushnumber(L, volume);
    return 1;
}

int setMaxVolume(lua_State* L) { return SetLimit(L, &Player::SetMaxVolumeChannel); }
int setMinVolume(lua_State* L) { return SetLimit(L, &Player::SetMinVolumeChannel); }
int getMaxVolume(lua_State* L) { return GetLimit(L, &Player::GetMaxVolumeChannel); }
int getMinVolume(lua_State* L) { return GetLimit(L, &Player::GetMinVolumeChannel); }

// ----------------------------------------------------------------------------
// Channels

int reserveChannels(lua_State* L) {
    Player* player = PlayerOf(L);
    if (!player) {
        KestroLuaWarning(L, "audio.reserveChannels() called with no valid audio player");
        return 0;
    }
    // -1 stands for no count given, which keeps it apart from a request for 0 reserved channels.
    const int count = lua_isnumber(L, 1) ? IntegerAt(L, 1) : -1;
    return PushCount(L, player->ReserveChannels(count));
}

int findFreeChannel(lua_State* L) {
    Player* player = PlayerOf(L);
    // Both no number and the number 0 give -1, so the search has no particular starting channel.
    const int start = lua_isnumber(L, 1) ? ChannelAt(L, 1) : -1;
    const int channel = player ? player->FindFreeChannel(start) : -1;
    lua_pushinteger(L, channel >= 0 ? channel + 1 : 0);
    lua_pushinteger(L, channel >= 0 ? static_cast<lua_Integer>(player->GetSourceFromChannel(channel)) : 0);
    return 2;
}

int getSourceFromChannel(lua_State* L) {
    Player* player = PlayerOf(L);
    const int channel = lua_isnumber(L, 1) ? ChannelAt(L, 1) : -1;
    // Channel 0 means all and has no single source, so it gives 0 like a missing argument; a
    // number past the last channel is passed on for the player to judge.
    lua_pushinteger(L, (player && channel >= 0) ? static_cast<lua_Integer>(player->GetSourceFromChannel(channel)) : 0);
    return 1;
}

int getChannelFromSource(lua_State* L) {
    Player* player = PlayerOf(L);
    // Without a usable number the lookup is made with source 0, which is no source.
    const ALuint source = lua_isnumber(L, 1) ? SourceAt(L, 1) : 0;
    const int channel = player ? player->GetChannelFromSource(source) : -1;
    lua_pushinteger(L, channel >= 0 ? channel + 1 : 0);
    return 1;
}

int ChannelQuery(lua_State* L, int (Player::*query)(int)) {
    Player* player = PlayerOf(L);
    // Called for its check alone: a value that is no number raises an error, while nil or no
    // argument is let through.
    luaL_optnumber(L, 1, 0);
    const int channel = ChannelAt(L, 1);
    // A missing argument reads as 0, which ChannelAt makes -1. That gives false here instead of a
    // question about all channels.
    const int answer = (player && channel >= 0) ? (player->*query)(channel) : 0;
    lua_pushboolean(L, answer > 0);
    return 1;
}

int SourceQuery(lua_State* L, int (Player::*query)(ALuint)) {
    Player* player = PlayerOf(L);
    luaL_optnumber(L, 1, 0);
    const ALuint source = SourceAt(L, 1);
    // Source 0 covers absent and impossible numbers, and the player is not asked about it.
    const int answer = (player && source > 0) ? (player->*query)(source) : 0;
    lua_pushboolean(L, answer > 0);
    return 1;
}

int isChannelActive(lua_State* L) { return ChannelQuery(L, &Player::IsActiveChannel); }
int isChannelPlaying(lua_State* L) { return ChannelQuery(L, &Player::IsPlayingChannel); }
int isChannelPaused(lua_State* L) { return ChannelQuery(L, &Player::IsPausedChannel); }
int isSourceActive(lua_State* L) { return SourceQuery(L, &Player::IsActiveSource); }
int isSourcePlaying(lua_State* L) { return SourceQuery(L, &Player::IsPlayingSource); }
int isSourcePaused(lua_State* L) { return SourceQuery(L, &Player::IsPausedSource); }

// Shared body of the count functions, which ignore their arguments. This lets index call them with
// its own stack, where the table and key still lie.
int Count(lua_State* L, int (Player::*count)()) {
    Player* player = PlayerOf(L);
    return PushCount(L, player ? (player->*count)() : 0);
}

int countFreeChannels(lua_State* L) { return Count(L, &Player::CountAllFreeChannels); }
int countUnreservedFreeChannels(lua_State* L) { return Count(L, &Player::CountUnreservedFreeChannels); }
int countUsedChannels(lua_State* L) { return Count(L, &Player::CountAllUsedChannels); }
int countUnreservedUsedChannels(lua_State* L) { return Count(L, &Player::CountUnreservedUsedChannels); }
int countTotalChannels(lua_State* L) { return Count(L, &Player::CountTotalChannels); }
int countReservedChannels(lua_State* L) { return Count(L, &Player::CountReservedChannels); }

// The properties of `audio`, in the order of kPropertyKeys.
enum Property {
    kFreeChannels,
    kUnreservedFreeChannels,
    kUsedChannels,
    kUnreservedUsedChannels,
    kTotalChannels,
    kReservedChannels,
    kSupportsSessionProperty,
    // The number of properties, and in index the mark for a key that was not found.
    kPropertyCount,
};

const char* const kPropertyKeys[] = {
    "freeChannels",   "unreservedFreeChannels", "usedChannels", "unreservedUsedChannels",
    "totalChannels", "reservedChannels",       "supportsSessionProperty",
};
// Checks the number of keys, not their order; a key moved without its enumerator would answer with
// another property's value.
static_assert(sizeof(kPropertyKeys) / sizeof(kPropertyKeys[0]) == kPropertyCount, "one key per property");

// Lua calls __index only for keys the table itself lacks, so functions and session constants are
// found without coming here. Index 1 holds the table and index 2 the key.
int index(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    int property = kPropertyCount;
    // lua_tostring gives null for a key that is neither string nor number; the loop is then
    // skipped and the default case answers.
    for (int i = 0; key && i < kPropertyCount; ++i) {
        if (0 == std::strcmp(key, kPropertyKeys[i])) {
            property = i;
        }
    }
    switch (property) {
    case kFreeChannels:
        return countFreeChannels(L);
    case kUnreservedFreeChannels:
        return countUnreservedFreeChannels(L);
    case kUsedChannels:
        return countUsedChannels(L);
    case kUnreservedUsedChannels:
        return countUnreservedUsedChannels(L);
    case kTotalChannels:
        return countTotalChannels(L);
    case kReservedChannels:
        return countReservedChannels(L);
    case kSupportsSessionProperty:
        lua_pushboolean(L, 1);
        return 1;
    default:
        KestroLuaError(L, "Unsupported key: %s in audio library", key ? key : "(not a string)");
        lua_pushnil(L);
        return 1;
    }
}

// ----------------------------------------------------------------------------
// Sounds and positions

int getDuration(lua_State* L) {
    Player* player = PlayerOf(L);
    const void* handle = lua_touserdata(L, 1);
    // Exactly one light userdata is required. A missing player, an extra argument and a dead
    // handle all leave sound null and share the error below.
    Sound* sound = (player && lua_gettop(L) == 1 && lua_islightuserdata(L, 1)) ? player->GetSound(handle) : nullptr;
    if (!sound) {
        return luaL_error(L, kInvalidSound, "audio.getDuration", handle);
    }
    lua_pushinteger(L, static_cast<lua_Integer>(player->GetTotalTime(sound)));
    return 1;
}

// What seek and rewind act on: a sound, a channel, or all channels.
struct Target {
    // Takes precedence when set: seek and rewind look at the channel only without a sound.
    Sound* fSound = nullptr;
    int fChannel = -1;
};

// Reads a table, a sound handle or a channel number. Other types leave the default target, which
// is all channels.
Target TargetAt(lua_State* L, Player& player, int index, const char* functionName) {
    Target target;
    if (lua_istable(L, index)) {
        target.fChannel = SelectionFromTable(L, player, index);
        lua_getfield(L, index, "handle");
        if (lua_islightuserdata(L, -1)) {
            // The field was just pushed, so the stack's height is its index. It must stay there
            // until CheckSound has read it and is popped after.
            target.fSound = CheckSound(L, player, lua_gettop(L), functionName);
        }
        lua_pop(L, 1);
    } else if (lua_islightuserdata(L, index)) {
        target.fSound = CheckSound(L, player, index, functionName);
    } else if (lua_isnumber(L, index)) {
        target.fChannel = ChannelAt(L, index);
    }
    return target;
}

int seek(lua_State* L) {
    if (lua_gettop(L) == 0) {
        KestroLuaError(L, "audio.seek() requires parameters");
        return 0;
    }
    const int ms = Vun_SaturatingCast<int>(luaL_checknumber(L, 1));
    Player* player = PlayerOf(L);
    bool ok = false;
    if (player) {
        // With a time alone the default target seeks all channels.
        const Target target = lua_gettop(L) >= 2 ? TargetAt(L, *player, 2, "audio.seek") : Target();
        // SeekData's answer serves as it is, while SeekChannel's is a count that becomes true when
        // at least one channel moved.
        ok = target.fSound ? player->SeekData(target.fSound, ms) : player->SeekChannel(target.fChannel, ms) > 0;
    }
    lua_pushboolean(L, ok);
    return 1;
}

int rewind(lua_State* L) {
    const int top = lua_gettop(L);
    const int type = lua_type(L, 1);
    // rewind() means all channels, but rewind(nil) is refused, so a variable that was never set
    // does not rewind everything. Numeric strings are refused too.
    if (top > 1 || (top == 1 && type != LUA_TTABLE && type != LUA_TNUMBER && type != LUA_TLIGHTUSERDATA)) {
        KestroLuaError(L, "audio.rewind() called with unexpected parameter type");
        return 0;
    }
    Player* player = PlayerOf(L);
    bool ok = false;
    if (player) {
        const Target target = top == 1 ? TargetAt(L, *player, 1, "audio.rewind") : Target();
        ok = target.fSound ? player->RewindData(target.fSound) : player->RewindChannel(target.fChannel) > 0;
    }
    lua_pushboolean(L, ok);
    return 1;
}

// ----------------------------------------------------------------------------
// Audio session

int setSessionProperty(lua_State* L) {
    const int top = lua_gettop(L);
    if (top != 2 && top != 3) {
        KestroLuaError(L, "audio.setSessionProperty() called with incorrect number of arguments");
        return 0;
    }
    const uint32_t code = Vun_SaturatingCast<uint32_t>(luaL_checknumber(L, 1));
    AudioSessionManager* session = AudioSessionManager::GetInstance();
    // The session's own type for the code applies unless a third argument names one.
    AudioSessionManager::PropertyType type = session->GetPropertyType(code);
    if (top == 3) {
        const char* name = lua_tostring(L, 3);
        // A third argument replaces the session's type altogether: a name not listed below means
        // an unsigned integer.
        type = AudioSessionManager::kUnsigned32;
        if (name && 0 == std::strcmp(name, "Float32")) {
            type = AudioSessionManager::kFloat32;
        } else if (name && 0 == std::strcmp(name, "Float64")) {
            type = AudioSessionManager::kFloat64;
        } else if (name && 0 == std::strcmp(name, "bool")) {
            type = AudioSessionManager::kBoolean;
        }
    }
    double value = 0.0;
    switch (type) {
    case AudioSessionManager::kFloat32:
        // Rounded to float precision first: 0.1 is passed on as about 0.100000001.
        value = static_cast<float>(luaL_checknumber(L, 2));
        break;
    case AudioSessionManager::kFloat64:
        value = luaL_checknumber(L, 2);
        break;
    case AudioSessionManager::kBoolean:
        // Any number but 0 counts as true. A Lua boolean raises an error, since luaL_checknumber
        // does not convert it.
        value = luaL_checknumber(L, 2) != 0 ? 1.0 : 0.0;
        break;
    default:
        // A double holds each 32-bit integer exactly, so nothing is lost by passing the number
        // this way.
        value = static_cast<double>(Vun_SaturatingCast<uint32_t>(luaL_checknumber(L, 2)));
        break;
    }
    session->SetProperty(code, type, value);
    return 0;
}

int getSessionProperty(lua_State* L) {
    const uint32_t code = Vun_SaturatingCast<uint32_t>(luaL_checknumber(L, 1));
    AudioSessionManager* session = AudioSessionManager::GetInstance();
    const AudioSessionManager::PropertyType type = session->GetPropertyType(code);
    double value = 0.0;
    // value keeps its 0 when the session refuses the code, so the script reads 0, or false for a
    // boolean type. The base manager answers 0 for each code.
    session->GetProperty(code, type, &value);
    if (type == AudioSessionManager::kBoolean) {
        lua_pushboolean(L, value != 0.0);
    } else {
        lua_pushnumber(L, value);
    }
    return 1;
}

struct SessionConstant {
    const char* fName;
    uint32_t fCode;
};

// The codes are packed with the first character highest: "duck" is 0x64, 0x75, 0x63, 0x6B and
// becomes 0x6475636B, or 1685414763 in Lua.
const SessionConstant kSessionConstants[] = {
    {"ActiveMode", AudioSessionCode("wxyz")},
    {"MixMode", AudioSessionCode("acat")},
    {"OverrideMixWithOthers", AudioSessionCode("cmix")},
    {"OtherAudioIsPlaying", AudioSessionCode("othr")},
    {"OtherMixableAudioShouldDuck", AudioSessionCode("duck")},
    {"AmbientMixMode", AudioSessionCode("ambi")},
    {"SoloAmbientMixMode", AudioSessionCode("solo")},
    {"MediaPlaybackMixMode", AudioSessionCode("medi")},
    {"RecordAudioMixMode", AudioSessionCode("reca")},
    {"PlayAndRecordMixMode", AudioSessionCode("plar")},
    {"AudioProcessingMixMode", AudioSessionCode("proc")},
};

} // namespace

int LuaLibAudio::Open(lua_State* L) {
    static const luaL_Reg kFunctions[] = {
        {"loadSound", loadSound},
        {"loadStream", loadStream},
        {"dispose", dispose},
        {"play", play},
        {"pause", pause},
        {"resume", resume},
        {"stop", stop},
        {"stopWithDelay", stopWithDelay},
        {"fadeOut", fadeOut},
        {"fade", fade},
        {"setVolume", setVolume},
        {"getVolume", getVolume},
        {"setMaxVolume", setMaxVolume},
        {"setMinVolume", setMinVolume},
        {"getMaxVolume", getMaxVolume},
        {"getMinVolume", getMinVolume},
        {"reserveChannels", reserveChannels},
        {"findFreeChannel", findFreeChannel},
        {"getSourceFromChannel", getSourceFromChannel},
        {"getChannelFromSource", getChannelFromSource},
        {"isChannelActive", isChannelActive},
        {"isChannelPlaying", isChannelPlaying},
        {"isChannelPaused", isChannelPaused},
        {"isSourceActive", isSourceActive},
        {"isSourcePlaying", isSourcePlaying},
        {"isSourcePaused", isSourcePaused},
        {"countFreeChannels", countFreeChannels},
        {"countUnreservedFreeChannels", countUnreservedFreeChannels},
        {"countUsedChannels", countUsedChannels},
        {"countUnreservedUsedChannels", countUnreservedUsedChannels},
        {"countTotalChannels", countTotalChannels},
        {"countReservedChannels", countReservedChannels},
        {"getDuration", getDuration},
        {"seek", seek},
        {"rewind", rewind},
        {"setSessionProperty", setSessionProperty},
        {"getSessionProperty", getSessionProperty},
        {nullptr, nullptr},
    };
    static const luaL_Reg kMetatable[] = {
        {"__index", index},
        {nullptr, nullptr},
    };
    luaL_register(L, kName, kFunctions);
    // The table's absolute index stays valid while the metatable and the constants are pushed
    // above it.
    const int library = lua_gettop(L);
    // The dotted name makes luaL_register store the table as field `audio` of a global `metatable`
    // and push it; lua_setmetatable then pops it again.
    luaL_register(L, "metatable.audio", kMetatable);
    lua_setmetatable(L, library);
    for (const SessionConstant& constant : kSessionConstants) {
        // Pushed as a number, since a double holds the whole unsigned 32-bit range where a 32-bit
        // lua_Integer would not.
        lua_pushnumber(L, constant.fCode);
        lua_setfield(L, library, constant.fName);
    }
    LuaLibAl::Open(L);
    // Removes the `al` table that Open left, so that `audio` is on top again as the one result.
    // `al` stays reachable as a global.
    lua_pop(L, 1);
    return 1;
}

} // namespace Vun
