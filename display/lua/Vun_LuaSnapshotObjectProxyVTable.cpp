/*
 * Answers the Lua keys that snapshots add to those of shapes: their group and canvas, the
 * invalidate method and the settings of their texture. One enum indexes both key lists, since
 * reads and assignments use the same keys. PushValue turns the snapshot's state into proxies,
 * names or colour channels, and SetValue turns names and colours back into state. Indices without
 * a case are reported as not handled, and the parent table is that of shapes.
 */
#include "Vun_LuaSnapshotObjectProxyVTable.h"
#include "KestroLuaLog.h"

#include "Vun_GroupObject.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaShapeObjectProxyVTable.h"
#include "Vun_RenderTypes.h"
#include "Vun_SnapshotObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>
#include <iterator>
#include <string>

namespace Vun {

namespace {

// The string at index, or null for any other value (numbers included: the
// names are words).
const char* StringValue(lua_State* L, int index) {
    // The type is tested exactly because lua_tostring would also accept a number and convert it to
    // a string in place on the Lua stack.
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
}

// snapshot:invalidate( [mode] ): "canvas" draws only the canvas children
// over the texture; anything else renders the whole group again.
int invalidate(lua_State* L) {
    if (SnapshotObject* snapshot = LuaMethodTarget<SnapshotObject>(L)) {
        // Without a mode argument the lookup receives null, which selects the full render
        // described above.
        snapshot->SetDirty(SnapshotObject::InvalidateModeForString(StringValue(L, 2)));
    }
    return 0;
}

// Positions in both key lists below (they hold the same keys).
enum Key {
    kGroupKey = 0,
    kInvalidateKey,
    kTextureFilterKey,
    kTextureWrapXKey,
    kTextureWrapYKey,
    kClearColorKey,
    kCanvasKey,
    kCanvasModeKey,
    kKeyCount,
};

} // namespace

// The order must follow Key; a position in this list is the index PushValue receives.
const char* const LuaSnapshotObjectProxyVTable::kGetterKeys[] = {
    "group", "invalidate", "textureFilter", "textureWrapX", "textureWrapY", "clearColor", "canvas", "canvasMode",
};
const int LuaSnapshotObjectProxyVTable::kGetterKeyCount = kKeyCount;

// The same keys: the first two and "canvas" are read-only.
const char* const LuaSnapshotObjectProxyVTable::kSetterKeys[] = {
    "group", "invalidate", "textureFilter", "textureWrapX", "textureWrapY", "clearColor", "canvas", "canvasMode",
};
const int LuaSnapshotObjectProxyVTable::kSetterKeyCount = kKeyCount;

// Both lists share one enum, so a new key has to be added to both of them and to Key before this
// compiles. The order isn't checked.
static_assert(std::size(LuaSnapshotObjectProxyVTable::kGetterKeys) == kKeyCount);
static_assert(std::size(LuaSnapshotObjectProxyVTable::kSetterKeys) == kKeyCount);

const LuaProxyVTable& LuaSnapshotObjectProxyVTable::Parent() const {
    return LuaShapeObjectProxyVTable::Constant();
}

// Returns the number of values pushed, which is 1 for every key except the clear colour, or
// kNotPushed for an index without a case.
int LuaSnapshotObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable&, SnapshotObject& snapshot, int index) const {
    switch (index) {
    case kGroupKey:
        // The group and the canvas are display objects themselves, so Lua gets their proxy tables
        // and can use the usual group methods on them.
        LuaDisplayObjectProxyVTable::PushProxy(L, snapshot.GetGroup());
        return 1;
    case kInvalidateKey:
        Lua::PushCachedFunction(L, invalidate);
        return 1;
    case kTextureFilterKey:
        // Convert maps the texture's own filter value to the RenderTypes one, which has the name
        // lookup. The wraps below take the same two steps, and SetValue runs them in reverse.
        lua_pushstring(L, RenderTypes::StringForTextureFilter(RenderTypes::Convert(snapshot.GetTextureFilter())));
        return 1;
    case kTextureWrapXKey:
        lua_pushstring(L, RenderTypes::StringForTextureWrap(RenderTypes::Convert(snapshot.GetTextureWrapX())));
        return 1;
    case kTextureWrapYKey:
        lua_pushstring(L, RenderTypes::StringForTextureWrap(RenderTypes::Convert(snapshot.GetTextureWrapY())));
        return 1;
    case kClearColorKey:
        LuaLibDisplay::PushColor(L, snapshot.GetClearColor(), false);
        // Four values are on the stack here, one per colour channel, so the count differs from the
        // other keys.
        return 4;
    case kCanvasKey:
        LuaDisplayObjectProxyVTable::PushProxy(L, snapshot.GetCanvas());
        return 1;
    case kCanvasModeKey:
        lua_pushstring(L, SnapshotObject::StringForCanvasMode(snapshot.GetCanvasMode()));
        return 1;
    default:
        return kNotPushed;
    }
}

// Returns true for each key of this table, including those that can't be assigned, and false for
// an index without a case.
bool LuaSnapshotObjectProxyVTable::SetValue(lua_State* L, SnapshotObject& snapshot, int index, int valueIndex) const {
    switch (index) {
    case kGroupKey:
    case kInvalidateKey:
    case kCanvasKey: {
        // The index is a position in kSetterKeys, so it also yields the name for the message.
        // Returning true marks the key as handled, so the assignment ends with the warning instead
        // of being offered to the parent table.
        KestroLuaWarning(L, "the '%s' property of snapshot objects is read-only", kSetterKeys[index]);
        return true;
    }
    case kTextureFilterKey:
        // A value that isn't a string reaches the name lookup as null; the wraps and the canvas
        // mode treat their values in the same way.
        snapshot.SetTextureFilter(RenderTypes::Convert(RenderTypes::TextureFilterForString(StringValue(L, valueIndex))));
        return true;
    case kTextureWrapXKey:
        snapshot.SetTextureWrapX(RenderTypes::Convert(RenderTypes::TextureWrapForString(StringValue(L, valueIndex))));
        return true;
    case kTextureWrapYKey:
        snapshot.SetTextureWrapY(RenderTypes::Convert(RenderTypes::TextureWrapForString(StringValue(L, valueIndex))));
        return true;
    case kClearColorKey: {
        // Starts at 0 so that the colour has a defined value whatever the conversion writes.
        uint32_t color = 0;
        LuaLibDisplay::ArrayToColor(L, valueIndex, color, false);
        snapshot.SetClearColor(color);
        return true;
    }
    case kCanvasModeKey:
        snapshot.SetCanvasMode(SnapshotObject::CanvasModeForString(StringValue(L, valueIndex)));
        return true;
    default:
        return false;
    }
}

const LuaProxyVTable& SnapshotObject::GetProxyVTable() const {
    return LuaSnapshotObjectProxyVTable::Constant();
}

} // namespace Vun
