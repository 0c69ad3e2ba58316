/*
 * Gives Lua control of sprites: playback methods, frame and sequence state, and the
 * display.newSprite constructor. Lua counts frames from 1 while SpriteObject counts from 0, so the
 * code here converts at each crossing. The constructor checks its arguments, creates the sprite,
 * places it in a parent and pushes the result, then initializes it and adds the sequences read
 * from the Lua table. Afterwards PushValue and SetValue serve the properties by their position in
 * the key lists, with shapes as the parent table.
 */
#include "Vun_LuaSpriteObjectProxyVTable.h"

#include "Vun_Display.h"
#include "Vun_ImageSheet.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaShapeObjectProxyVTable.h"
#include "Vun_NumberConversion.h"
#include "Vun_SpriteObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace Vun {

namespace {

// Lowest accepted time scale; SetValue raises smaller values to it, so playback can't be stopped
// or reversed through timeScale.
constexpr float kMinTimeScale = 0.05f;

// sprite:play(). Like the other methods here, it does nothing when argument 1 is a table but not a
// live sprite, and it returns no values to Lua.
int play(lua_State* L) {
    if (SpriteObject* sprite = LuaMethodTarget<SpriteObject>(L)) {
        sprite->Play();
    }
    return 0;
}

int pause(lua_State* L) {
    if (SpriteObject* sprite = LuaMethodTarget<SpriteObject>(L)) {
        sprite->Pause();
    }
    return 0;
}

// sprite:setSequence( [name] ). Without a string or number as argument 2, the name passed on is
// null.
int setSequence(lua_State* L) {
    if (SpriteObject* sprite = LuaMethodTarget<SpriteObject>(L)) {
        sprite->SetSequence(lua_tostring(L, 2));
    }
    return 0;
}

// The warnings of one sprite method for an index below 1 and past the last
// frame.
struct IndexWarnings {
    const char* belowFirst; // (given)
    const char* pastLast;   // (given, frame count)
};

// CheckedIndex uses these as printf formats, so the placeholders must match what it passes: one
// int for the first text, two for the second.
const IndexWarnings kSetFrameWarnings = {
    "sprite:setFrame() given invalid index (%d). Using index of 1 instead",
    "sprite:setFrame() given invalid index (%d). Using index of %d instead",
};
const IndexWarnings kAnchorFrameWarnings = {
    "sprite:useFrameForAnchors() given invalid index (%d). Using index of 1 instead",
    "sprite:useFrameForAnchors() given invalid index (%d). Using index of %d instead",
};

// A 1-based frame index of the current sequence, clamped with a warning.
int32_t CheckedIndex(lua_State* L, const SpriteObject& sprite, int index, const IndexWarnings& warnings) {
    // A missing or non-numeric argument counts as 0 and so takes the path for indices below 1.
    // Saturation keeps huge numbers defined, and they then fall under the test against the frame
    // count.
    const int32_t given = lua_isnumber(L, index) ? Vun_SaturatingCast<int32_t>(lua_tonumber(L, index)) : 0;
    const int32_t count = sprite.GetNumFrames();
    char message[160];
    // With 8 frames, 0 or -3 gives 1, 12 gives 8, and 5 is returned unchanged without a warning.
    if (given <= 0) {
        std::snprintf(message, sizeof(message), warnings.belowFirst, given);
        Vun_LogPrintf("WARNING: %s\n", message);
        return 1;
    }
    if (given > count) {
        std::snprintf(message, sizeof(message), warnings.pastLast, given, count);
        Vun_LogPrintf("WARNING: %s\n", message);
        return count;
    }
    return given;
}

int setFrame(lua_State* L) {
    if (SpriteObject* sprite = LuaMethodTarget<SpriteObject>(L)) {
        // The checked index is 1-based and SetFrame counts from 0, so sprite:setFrame(3) passes 2.
        sprite->SetFrame(CheckedIndex(L, *sprite, 2, kSetFrameWarnings) - 1);
    }
    return 0;
}

// sprite:useFrameForAnchors( [index] ). With no index, or nil, the current frame is used and no
// warning can appear.
int useFrameForAnchors(lua_State* L) {
    if (SpriteObject* sprite = LuaMethodTarget<SpriteObject>(L)) {
        // The current frame is raised to a 1-based number so that both branches agree and the
        // single subtraction below fits either: frame 4 becomes 5 and is passed on as 4.
        const int32_t index =
            lua_isnoneornil(L, 2) ? sprite->GetFrame() + 1 : CheckedIndex(L, *sprite, 2, kAnchorFrameWarnings);
        sprite->UseFrameForAnchors(index - 1);
    }
    return 0;
}

// Positions in the key lists below, in their order.
struct GetKey {
    enum : int { kTimeScale, kFrame, kNumFrames, kIsPlaying, kSequence, kPlay, kPause, kSetSequence, kSetFrame,
        kUseFrameForAnchors, kCount };
};
// The assignable names match the first five of GetKey; the methods have no entry here.
struct SetKey {
    enum : int { kTimeScale, kFrame, kNumFrames, kIsPlaying, kSequence, kCount };
};

} // namespace

// The order must follow GetKey, whose values PushValue receives as the index.
const char* const LuaSpriteObjectProxyVTable::kGetterKeys[] = {
    "timeScale", "frame", "numFrames", "isPlaying", "sequence",
    "play", "pause", "setSequence", "setFrame", "useFrameForAnchors",
};
const int LuaSpriteObjectProxyVTable::kGetterKeyCount = GetKey::kCount;

const char* const LuaSpriteObjectProxyVTable::kSetterKeys[] = {
    "timeScale", "frame", "numFrames", "isPlaying", "sequence",
};
const int LuaSpriteObjectProxyVTable::kSetterKeyCount = SetKey::kCount;

// Guards the length of each list against its enum; the order has to be kept by hand.
static_assert(std::size(LuaSpriteObjectProxyVTable::kGetterKeys) == GetKey::kCount);
static_assert(std::size(LuaSpriteObjectProxyVTable::kSetterKeys) == SetKey::kCount);

const LuaProxyVTable& LuaSpriteObjectProxyVTable::Parent() const {
    return LuaShapeObjectProxyVTable::Constant();
}

// Pushes one value and returns 1, or returns kNotPushed for an index it has no case for. Methods
// come out as functions that look up their sprite when called.
int LuaSpriteObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable&, SpriteObject& sprite, int index) const {
    switch (index) {
    case GetKey::kTimeScale:
        lua_pushnumber(L, sprite.GetTimeScale());
        return 1;
    case GetKey::kFrame:
        // Converts to Lua's counting: the first frame, 0 inside the sprite, reads as 1.
        lua_pushinteger(L, sprite.GetFrame() + 1);
        return 1;
    case GetKey::kNumFrames:
        lua_pushinteger(L, sprite.GetNumFrames());
        return 1;
    case GetKey::kIsPlaying:
        lua_pushboolean(L, sprite.IsPlaying());
        return 1;
    case GetKey::kSequence:
        // The name can be null, in which case Lua sees nil.
        if (const char* name = sprite.GetSequenceName()) {
            lua_pushstring(L, name);
        } else {
            lua_pushnil(L);
        }
        return 1;
    case GetKey::kPlay:
        Lua::PushCachedFunction(L, play);
        return 1;
    case GetKey::kPause:
        Lua::PushCachedFunction(L, pause);
        return 1;
    case GetKey::kSetSequence:
        Lua::PushCachedFunction(L, setSequence);
        return 1;
    case GetKey::kSetFrame:
        Lua::PushCachedFunction(L, setFrame);
        return 1;
    case GetKey::kUseFrameForAnchors:
        Lua::PushCachedFunction(L, useFrameForAnchors);
        return 1;
    default:
        return kNotPushed;
    }
}

// Only timeScale changes the sprite. The other listed keys return true without effect, which marks
// them as handled.
bool LuaSpriteObjectProxyVTable::SetValue(lua_State* L, SpriteObject& sprite, int index, int valueIndex) const {
    switch (index) {
    case SetKey::kTimeScale: {
        // A value that isn't a number reads as 0 and is therefore raised to the minimum with a
        // warning.
        const double value = lua_tonumber(L, valueIndex);
        float scale = static_cast<float>(value);
        // NaN fails the test as well.
        if (!(value >= kMinTimeScale)) {
            Vun_LogPrintf("WARNING: sprite.timeScale must be >= %g. Using %g\n", kMinTimeScale, kMinTimeScale);
            scale = kMinTimeScale;
        } else if (value > 3.0e38) {
            // Caps infinity and other huge numbers just under the largest float, so the stored
            // scale stays finite.
            scale = 3.0e38f;
        }
        sprite.SetTimeScale(scale);
        return true;
    }
    case SetKey::kFrame:
    case SetKey::kNumFrames:
    case SetKey::kIsPlaying:
    case SetKey::kSequence:
        return true; // read-only
    default:
        return false;
    }
}

const LuaProxyVTable& SpriteObject::GetProxyVTable() const {
    return LuaSpriteObjectProxyVTable::Constant();
}

} // namespace Vun

using namespace Vun;

// display.newSprite( [parent,] imageSheet, sequences ), with the display as upvalue 1. Each failed
// check logs an error and returns no values, which Lua reads as nil.
int Vun_LuaDisplayNewSprite(lua_State* L) {
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    // The parent is optional, so the sheet's position is known only after GetParent has run. Later
    // arguments, and the numbers in the error messages, are counted from next.
    int next = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, next);
    ImageSheetRef* sheet = ImageSheet::ToUserdata(L, next);
    if (!sheet || sheet->IsNull()) {
        Vun_LogPrintf("ERROR: display.newSprite() requires argument #%d to be an imageSheet\n", next);
        return 0;
    }
    const int sequences = next + 1;
    if (!lua_istable(L, sequences)) {
        Vun_LogPrintf("ERROR: display.newSprite() requires argument #%d to a table containing sequence data\n",
                      sequences);
        return 0;
    }
    Vun_Allocator* allocator = display.GetAllocator();
    // The sprite is created only after both arguments pass their checks, so the early returns
    // above have nothing to release.
    SpriteObject* sprite = SpriteObject::New(allocator, *sheet, display.GetSpritePlayer());
    if (!sprite) {
        Vun_LogPrintf("ERROR: display.newSprite() failed. Returning 'nil'\n");
        return 0;
    }
    // This pushes the value that Lua will receive. Everything below must leave the stack balanced
    // so that it is still on top at the return.
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, sprite, parent);
    sprite->Initialize(allocator);
    // The length tells the two accepted forms apart: a table with no array part is itself one
    // sequence, while a table holding three tables gives three sequences.
    const int count = static_cast<int>(lua_objlen(L, sequences));
    if (count == 0) {
        sprite->AddSequence(SpriteObjectSequence::Create(allocator, L, sequences));
    } else {
        for (int i = 1; i <= count; ++i) {
            // Puts entry i on top of the stack, where Create reads it at index -1. The pop then
            // uncovers the result again before the next round.
            lua_rawgeti(L, sequences, i);
            sprite->AddSequence(SpriteObjectSequence::Create(allocator, L, -1));
            lua_pop(L, 1);
        }
    }
    return result;
}
