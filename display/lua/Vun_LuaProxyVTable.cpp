/*
 * Answers Lua reads and writes on display objects, groups and the stage. Each table maps a key to
 * its position in a name list through a lazily built hash and switches on it; a key it does not
 * know goes on to Parent(), so the order is stage, group, display object. Method keys push C
 * functions, which find their object again from argument 1 when called. Removal parks a child in
 * an orphanage stage rather than ending it, so a later insert can bring it back. The enums and the
 * key lists must stay in step, because the switches work on positions.
 */
#include "Vun_LuaProxyVTable.h"

#include "KestroLuaLog.h"
#include "Vun_Display.h"
#include "Vun_DisplayConstants.h"
#include "Vun_DisplayObject.h"
#include "Vun_GroupObject.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaPropertyText.h"
#include "Vun_LuaProxy.h"
#include "Vun_MLuaProxyable.h"
#include "Vun_MPlatform.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_Vertex2.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace Vun {

namespace {

// The cast has no runtime check: every object served by the tables here must really be a
// DisplayObject.
DisplayObject& AsObject(MLuaProxyable& object) {
    return static_cast<DisplayObject&>(object);
}

Display* GetDisplay(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    return runtime ? &runtime->GetDisplay() : nullptr;
}

// A key that Lua would read as a number ("12", "1.5", " 7 ").
bool IsNumberText(const char* key) {
    if (!key || !*key) {
        return false;
    }
    // strtod skips leading blanks and leaves end at the first character it cannot use. With
    // "12abc" end stops at "a", so the key is not a number; with " 7 " only the trailing blank is
    // left and the loop below steps over it.
    char* end = nullptr;
    std::strtod(key, &end);
    if (end == key) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') {
        ++end;
    }
    return *end == '\0';
}

// The stage an object is on; the orphanages count as none.
StageObject* LiveStage(lua_State* L, const DisplayObject& object) {
    StageObject* stage = object.GetStage();
    Display* display = GetDisplay(L);
    // An orphanage is itself a stage, so a removed object still has a non-null GetStage().
    // Comparing with both orphanages is what tells a removed object from one on a real stage.
    if (stage && display && (stage == display->GetOrphanage() || stage == display->GetHitTestOrphanage())) {
        return nullptr;
    }
    return stage;
}

DisplayObject* MethodTarget(lua_State* L) {
    return LuaDisplayObjectProxyVTable::MethodTarget(L);
}

// lua_tonumber gives 0 for a value that is not a number, and groupInsert relies on that to notice
// that no index was passed. Numbers beyond the 32-bit range saturate instead of overflowing.
int ToIndex(lua_State* L, int index) {
    return Vun_SaturatingCast<int32_t>(lua_tonumber(L, index));
}

// The parent rules of `parent` and getParent.
GroupObject* VisibleParent(const DisplayObject& object) {
    StageObject* stage = object.GetStage();
    // Objects owned by an offscreen resource hide their parent from scripts, just as removeSelf,
    // toFront and toBack leave them alone.
    if (!stage || object.IsProperty(DisplayObject::kIsOffscreenOwned)) {
        return nullptr;
    }
    // The stage must be the current one or itself belong to an offscreen resource; under any other
    // stage the parent reads as nil.
    if (!stage->IsCurrentStage() && !stage->IsProperty(DisplayObject::kIsOffscreenOwned)) {
        return nullptr;
    }
    return object.GetParent();
}

void PushBounds(lua_State* L, const Rect& bounds) {
    // Empty bounds are reported as four zeros, so a script never sees whatever values an empty
    // Rect holds. The new table stays on the stack as the result.
    const bool empty = bounds.IsEmpty();
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, empty ? 0.0 : bounds.xMin);
    lua_setfield(L, -2, "xMin");
    lua_pushnumber(L, empty ? 0.0 : bounds.yMin);
    lua_setfield(L, -2, "yMin");
    lua_pushnumber(L, empty ? 0.0 : bounds.xMax);
    lua_setfield(L, -2, "xMax");
    lua_pushnumber(L, empty ? 0.0 : bounds.yMax);
    lua_setfield(L, -2, "yMax");
}

int ContentSize(const Rect& bounds, bool width) {
    if (bounds.IsEmpty()) {
        return 0;
    }
    // Sizes are whole numbers: xMin 10 and xMax 110 give a width of 100. The cast saturates, so
    // huge bounds cannot overflow the integer.
    return Vun_SaturatingCast<int32_t>(width ? bounds.xMax - bounds.xMin : bounds.yMax - bounds.yMin);
}

// ----------------------------------------------------------------------------
// Methods of every display object

int translate(lua_State* L) {
    // The target is looked up before the arguments are checked. On an object whose proxy is gone
    // the call does nothing, even with bad arguments; on a live one a value that is not a number
    // raises a Lua error.
    if (DisplayObject* o = MethodTarget(L)) {
        o->Translate(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3)));
    }
    return 0;
}

int scale(lua_State* L) {
    if (DisplayObject* o = MethodTarget(L)) {
        o->Scale(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3)), false);
    }
    return 0;
}

int rotate(lua_State* L) {
    if (DisplayObject* o = MethodTarget(L)) {
        o->Rotate(static_cast<float>(luaL_checknumber(L, 2)));
    }
    return 0;
}

int getParent(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o) {
        return 0;
    }
    if (GroupObject* parent = VisibleParent(*o)) {
        LuaDisplayObjectProxyVTable::PushProxy(L, *parent);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int setReferencePoint(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o) {
        return 0;
    }
    if (!o->IsProperty(DisplayObject::kIsV1Compatibility)) {
        return luaL_error(L, "ERROR: object:setReferencePoint() is only available in graphicsCompatibility 1.0 mode. Use anchor points instead.");
    }
    // Only an explicit nil resets. A call with no argument at all is not nil to lua_isnil, so it
    // falls to the other branch and sets point 0, the centre.
    const bool reset = lua_isnil(L, 2);
    if (reset) {
        o->ResetReferencePoint();
    } else {
        // Reference points are the display library's constants; anything
        // else counts as the centre.
        int index = 0;
        if (lua_islightuserdata(L, 2)) {
            index = DisplayConstants::ToReferencePoint(L, 2, 0);
        } else if (lua_type(L, 2) == LUA_TNUMBER) {
            index = ToIndex(L, 2);
        }
        // Valid points are 0 to 8; a plain number outside that range, such as 9 or -1, becomes 0.
        if (index < 0 || index > 8) {
            index = 0;
        }
        o->SetReferencePoint(index);
    }
    // For a group the reference point also decides whether its children are anchored: setting a
    // point turns that on, resetting turns it off.
    if (GroupObject* group = o->AsGroupObject()) {
        group->SetAnchorChildren(!reset);
    }
    return 0;
}

int removeSelf(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o || o->IsProperty(DisplayObject::kIsOffscreenOwned)) {
        return 0;
    }
    GroupObject* parent = o->GetParent();
    if (!parent) {
        return 0;
    }
    // RemoveChild does the whole removal and leaves the removed object's proxy, or nil, as the
    // result. Find supplies the index it needs.
    return LuaDisplayObjectProxyVTable::RemoveChild(L, *parent, parent->Find(o));
}

int localToContent(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o) {
        return 0;
    }
    // The point is converted in place: p goes in with local coordinates and comes out with content
    // coordinates, returned as two numbers.
    Vertex2 p{static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3))};
    o->LocalToContent(p);
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
}

int contentToLocal(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o) {
        return 0;
    }
    // Here a missing coordinate counts as 0, since lua_tonumber does not raise; localToContent
    // insists on numbers.
    Vertex2 p{static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3))};
    o->ContentToLocal(p);
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
}

int toFront(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    // Inserting into the parent it already has only reorders the child: -1 puts it last, and
    // toBack uses 0 to put it first. The final false keeps its transform.
    if (o && !o->IsProperty(DisplayObject::kIsOffscreenOwned) && o->GetParent()) {
        o->GetParent()->Insert(-1, o, false);
    }
    return 0;
}

int toBack(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (o && !o->IsProperty(DisplayObject::kIsOffscreenOwned) && o->GetParent()) {
        o->GetParent()->Insert(0, o, false);
    }
    return 0;
}

int setMask(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o) {
        return 0;
    }
    // No argument removes the mask; so does a file that cannot be loaded.
    BitmapMask* mask = nullptr;
    // mask stays null without an argument, a path or a display, and SetMask is still called with
    // that null, which is how an existing mask is taken away.
    if (!lua_isnoneornil(L, 2)) {
        const FilePath* path = FilePath::Check(L, 2);
        Display* display = GetDisplay(L);
        if (display && path) {
            mask = BitmapMask::Create(display->GetTextureFactory(), *path);
        }
    }
    o->SetMask(LuaContext::GetAllocator(L), mask);
    return 0;
}

// In graphics-compatibility-1 mode with a reference point set, x and y name
// the reference point rather than the object's origin.
bool IsReferencePointed(const DisplayObject& o) {
    return o.IsProperty(DisplayObject::kIsV1Compatibility) && o.IsProperty(DisplayObject::kIsReferencePointSet);
}

int setHasListener(lua_State* L) {
    DisplayObject* o = MethodTarget(L);
    if (!o) {
        return 0;
    }
    const uint8_t mask = DisplayObject::ListenerMaskForName(lua_tostring(L, 2));
    // A name that maps to no listener bit gives 0 and changes nothing.
    if (mask) {
        if (lua_toboolean(L, 3)) {
            o->AddListenerMask(mask);
        } else {
            o->RemoveListenerMask(mask);
        }
    }
    return 0;
}

// ----------------------------------------------------------------------------
// Group and stage methods

int groupInsert(lua_State* L) {
    DisplayObject* self = MethodTarget(L);
    GroupObject* group = self ? self->AsGroupObject() : nullptr;
    if (!group) {
        return 0;
    }
    // Index arithmetic in 64 bits: the saturated extremes stay defined.
    const int64_t given = ToIndex(L, 2);
    int64_t position = 0;
    int objectIndex = 2;
    // Two call forms share this code. insert(2, child) has given 2, so the child is argument 3 and
    // position is 1. insert(child) has a table where the index would be, which reads as 0, so the
    // child is argument 2 and goes to the end. An explicit index 0 takes the second form too and
    // then fails the display object check below.
    if (given != 0) {
        objectIndex = 3;
        position = given - 1;
    } else {
        position = group->NumChildren();
    }
    // The optional flag follows the object in either form, so its place depends on objectIndex;
    // when absent it reads as false.
    const bool resetTransform = lua_toboolean(L, objectIndex + 1) != 0;

    // The table test comes first so that a wrong argument gets the message below with the type it
    // really has, instead of the proxy lookup's own error.
    DisplayObject* child = lua_istable(L, objectIndex) ? LuaDisplayObjectProxyVTable::ToDisplayObject(L, objectIndex)
                                                       : nullptr;
    if (!child) {
        return luaL_error(L, "ERROR: group:insert() bad argument #%d: display object expected, but got %s",
                          objectIndex - 1, luaL_typename(L, objectIndex));
    }
    // The group itself or one of its ancestors: the tree would become a cycle.
    if (group->IsSelfOrAncestor(child)) {
        return luaL_error(L, "ERROR: attempt to insert display object into itself");
    }
    if (child->IsProperty(DisplayObject::kIsOffscreenOwned)) {
        KestroLuaWarning(L, "Insertion failed: display objects that are owned by offscreen resources cannot be "
                            "inserted into groups");
        return 0;
    }
    // A stage is the root of its tree, so it is refused as a child of any group.
    if (dynamic_cast<StageObject*>(child)) {
        return luaL_error(L, "ERROR: group:insert() bad argument #%d: a stage cannot be inserted", objectIndex - 1);
    }
    const int32_t count = group->NumChildren();
    int32_t insertAt = static_cast<int32_t>(position);
    // With 3 children the positions 0 to 3 are accepted, 3 being the end. insert(5, child) gives
    // position 4: it warns about index 5 and appends the child instead of failing. Testing the
    // 64-bit position rather than insertAt keeps the comparison clear of wrapping.
    if (position < 0 || position > count) {
        KestroLuaWarning(L, "group index %d out of range (should be 1 to %d)",
                         Vun_SaturatingCast<int32_t>(static_cast<double>(position + 1)), count);
        insertAt = -1; // appended
    }
    // The old parent has to be read before Insert, which replaces it; the test after the insertion
    // needs both.
    GroupObject* oldParent = child->GetParent();
    group->Insert(insertAt, child, resetTransform);

    Display* display = GetDisplay(L);
    // This is the way back for a removed object. It must really have changed parent, come directly
    // from the orphanage, and landed in a group on a live stage; only then does it get its proxy
    // set up again and hear that it is going onscreen. Moves between two groups on stage skip
    // this.
    if (child->GetParent() != oldParent && LiveStage(L, *group) && display && oldParent &&
        oldParent == display->GetOrphanage()) {
        child->InitProxy(L);
        child->WillMoveOnscreen();
    }
    return 0;
}

int groupRemove(lua_State* L) {
    DisplayObject* self = MethodTarget(L);
    GroupObject* group = self ? self->AsGroupObject() : nullptr;
    if (!group) {
        return 0;
    }
    // -1 means not found, and RemoveChild answers it with nil rather than an error.
    int32_t index = -1;
    if (lua_istable(L, 2)) {
        DisplayObject* child = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 2);
        index = child ? group->Find(child) : -1;
    } else {
        // Script indices start at 1: remove(1) takes child 0. A missing argument reads as 0,
        // becomes -1 and so returns nil.
        index = Vun_SaturatingCast<int32_t>(lua_tonumber(L, 2) - 1.0);
    }
    return LuaDisplayObjectProxyVTable::RemoveChild(L, *group, index);
}

bool IsMultitouchActive(lua_State* L) {
    // Multitouch events are kind 5 of the device's notifications.
    const MPlatform* platform = LuaContext::GetPlatform(L);
    return platform && platform->GetDevice().DoesNotify(5);
}

int stageSetFocus(lua_State* L) {
    DisplayObject* self = MethodTarget(L);
    auto* stage = self ? dynamic_cast<StageObject*>(self) : nullptr;
    if (!stage) {
        return 0;
    }
    DisplayObject* focus = nullptr;
    if (lua_istable(L, 2)) {
        focus = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 2);
        // The second script argument is a touch id. With multitouch active the focus is set for
        // that id alone. Without it there is a single focus: a null id clears it, and any other id
        // is dropped while the object takes the focus.
        if (lua_gettop(L) >= 3) {
            void* id = lua_touserdata(L, 3);
            if (IsMultitouchActive(L)) {
                stage->SetFocus(focus, id);
                return 0;
            }
            if (!id) {
                focus = nullptr;
            }
        }
    }
    // Reached with null when the argument is not a table, so setFocus(nil) releases the focus.
    stage->SetFocus(focus);
    return 0;
}

} // namespace

// ----------------------------------------------------------------------------
// Shared machinery

bool LuaProxyHasTable(const MLuaProxyable& object, const LuaProxyVTable& table) {
    // Tables are told apart by address, which works because each Constant() returns one shared
    // instance. An object without a proxy has no table yet and gives false.
    const LuaProxy* proxy = object.GetProxy();
    return proxy && &proxy->GetTable() == &table;
}

// Returns the position of key in keys, the number the callers' switches compare with their enums.
// hash is the caller's static variable: the first lookup builds it and later ones reuse it, so
// each variable must always be passed with the same list.
int LuaProxyVTable::Lookup(lua_State* L, PropertyKeyHash*& hash, const char* const keys[], int count,
                           const char* key) {
    if (!key) {
        return -1;
    }
    if (!hash) {
        hash = new PropertyKeyHash(LuaContext::GetAllocator(L), keys, static_cast<uint32_t>(count),
                                   static_cast<uint32_t>(count), 0, 0, __FILE__, __LINE__);
    }
    return hash->Lookup(key);
}

// Pushes one string: this table's own members first, then the parent's. As the parent may do the
// same with its own parent, the text for a stage collects the stage, group and display object
// members in turn.
int LuaProxyVTable::PushPropertiesWithParent(lua_State* L, MLuaProxyable& object, const char* const keys[],
                                             int count, bool braces) const {
    const int top = lua_gettop(L);
    Parent().ValueForKey(L, object, "_properties");
    // The text is copied before the stack is cut back, since Lua may collect the string once
    // nothing on the stack refers to it.
    const std::string parent = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, top);
    std::string own;
    DumpProperties(L, object, keys, count, own);
    const std::string text = (braces ? "{ " : "") + own + ", " + parent + (braces ? " }" : "");
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

void LuaProxyVTable::DumpProperties(lua_State* L, MLuaProxyable& object, const char* const keys[], int count,
                                    std::string& out) const {
    // Reading a property can push values, so room is reserved first; if the stack cannot grow, out
    // is left as it was.
    if (!lua_checkstack(L, 8)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const char* key = keys[i];
        // A "#" in a list entry keeps that property out of the dump; it can still be in the list
        // for lookups.
        if (std::strchr(key, '#')) {
            continue;
        }
        const int top = lua_gettop(L);
        const int pushed = ValueForKey(L, object, key);
        if (pushed > 0) {
            // -pushed is the first value the property pushed. A value with no JSON form gives an
            // empty member and is skipped, separator included.
            std::string member = LuaPropertyToJSON(L, -pushed, key);
            if (!member.empty()) {
                if (!out.empty()) {
                    out += ", ";
                }
                out += member;
            }
        }
        // Cutting the stack back after each key keeps its use constant however long the list is.
        lua_settop(L, top);
    }
}

// ----------------------------------------------------------------------------
// Display objects

namespace {

// Positions in the key lists below, in their order.
struct GetKey {
    // The order must match kGetterKeys below. Two runs are also used for arithmetic: kTranslate to
    // kContentToLocal index the method array, and kMaskX to kMaskRotation are offsets from
    // DisplayObject::kOriginX. A new key must not be put inside either run.
    enum : int {
        kTranslate, kScale, kRotate, kGetParent, kSetReferencePoint, kRemoveSelf,
        kLocalToContent, kContentToLocal, kStageBounds, kStageWidth, kStageHeight, kNumChildren,
        kLength, kIsVisible, kIsHitTestable, kAlpha, kParent, kStage, kX, kY, kAnchorX, kAnchorY,
        kContentBounds, kContentWidth, kContentHeight, kToFront, kToBack, kSetMask, kMaskX, kMaskY,
        kMaskScaleX, kMaskScaleY, kMaskRotation, kIsHitTestMasked, kSetHasListener, kCount
    };
};

struct SetKey {
    // Must follow the order of kSetterKeys; its mask run is used as offsets in the same way as the
    // getters'. The positions differ from GetKey's, so the two enums cannot be mixed.
    enum : int {
        kIsVisible, kIsHitTestable, kAlpha, kParent, kStage, kX, kY, kAnchorX, kAnchorY,
        kStageBounds, kMaskX, kMaskY, kMaskScaleX, kMaskScaleY, kMaskRotation, kIsHitTestMasked, kCount
    };
};

} // namespace

const char* const LuaDisplayObjectProxyVTable::kGetterKeys[] = {
    "translate", "scale", "rotate", "getParent", "setReferencePoint", "removeSelf",
    "localToContent", "contentToLocal", "stageBounds#", "stageWidth#", "stageHeight#", "numChildren#",
    "length#", "isVisible", "isHitTestable", "alpha", "parent", "stage", "x", "y", "anchorX", "anchorY",
    "contentBounds", "contentWidth", "contentHeight", "toFront", "toBack", "setMask", "maskX", "maskY",
    "maskScaleX", "maskScaleY", "maskRotation", "isHitTestMasked", "_setHasListener",
};
const int LuaDisplayObjectProxyVTable::kGetterKeyCount = GetKey::kCount;

const char* const LuaDisplayObjectProxyVTable::kSetterKeys[] = {
    "isVisible", "isHitTestable", "alpha", "parent", "stage", "x", "y", "anchorX", "anchorY",
    "stageBounds", "maskX", "maskY", "maskScaleX", "maskScaleY", "maskRotation", "isHitTestMasked",
};
const int LuaDisplayObjectProxyVTable::kSetterKeyCount = SetKey::kCount;

// This catches a name added to only one of the two places. It compares lengths only, so two
// swapped names would still compile.
static_assert(std::size(LuaDisplayObjectProxyVTable::kGetterKeys) == GetKey::kCount);
static_assert(std::size(LuaDisplayObjectProxyVTable::kSetterKeys) == SetKey::kCount);

// The one instance, made on first use. Its address serves as the table's identity in
// LuaProxyHasTable, so code should refer to it and not make another.
const LuaDisplayObjectProxyVTable& LuaDisplayObjectProxyVTable::Constant() {
    static const LuaDisplayObjectProxyVTable table;
    return table;
}

// The object of a method call, obj:method(), is argument 1. A value that is not a table raises an
// error; a table that has lost its proxy gives null, which the methods treat as nothing to do.
DisplayObject* LuaDisplayObjectProxyVTable::MethodTarget(lua_State* L) {
    MLuaProxyable* object = LuaProxy::GetProxyableObject(L, 1);
    return object ? &static_cast<DisplayObject&>(*object) : nullptr;
}

// Unlike MethodTarget this returns null for a value that is not a table, so callers can word their
// own error.
DisplayObject* LuaDisplayObjectProxyVTable::ToDisplayObject(lua_State* L, int index) {
    if (!lua_istable(L, index)) {
        return nullptr;
    }
    MLuaProxyable* object = LuaProxy::GetProxyableObject(L, index);
    return object ? &AsObject(*object) : nullptr;
}

// Proxies are made on demand: an object scripts have not met yet gets one here, and later calls
// push the same table.
void LuaDisplayObjectProxyVTable::PushProxy(lua_State* L, DisplayObject& object) {
    if (!object.GetProxy()) {
        object.InitProxy(L);
    }
    object.GetProxy()->Push(L);
}

// Shared by removeSelf and group:remove. It leaves exactly one value, the child's proxy or nil, so
// callers return its result directly. The steps run from detaching the child, through clearing its
// focus, to parking it.
int LuaDisplayObjectProxyVTable::RemoveChild(lua_State* L, GroupObject& parent, int index) {
    if (index < 0) {
        lua_pushnil(L);
        return 1;
    }
    // The stage is needed below to clear the focus. A parent that sits in an orphanage counts as
    // having none, so taking children out of an already removed group raises the error.
    StageObject* stage = LiveStage(L, parent);
    if (!stage) {
        return luaL_error(L, "ERROR: attempt to remove an object that's already been removed from the stage or whose parent/ancestor group has already been removed");
    }
    DisplayObject* child = parent.Remove(index);
    // An index past the last child ends here and gives nil.
    if (!child) {
        lua_pushnil(L);
        return 1;
    }
    // The stage must not go on pointing at an object that has left its tree, so the focus is
    // dropped before the child is told of its removal.
    if (stage->GetFocus() == child) {
        stage->SetFocus(nullptr);
    }
    stage->SetFocus(child, nullptr);
    child->SetFocusId(nullptr);
    child->WillRemove(L, &parent);
    // The proxy is pushed while the child is still between parents and stays on the stack as the
    // result.
    PushProxy(L, *child);
    if (Display* display = GetDisplay(L)) {
        // The child is moved, not destroyed, so a script holding its proxy can insert it again. An
        // object that is part of a hit test result goes to a separate orphanage.
        GroupObject* orphanage = child->IsProperty(DisplayObject::kIsInHitTestResult) ? display->GetHitTestOrphanage()
                                                                                       : display->GetOrphanage();
        orphanage->Insert(-1, child, false);
    }
    child->ReleaseExtensions();
    child->DidMoveOffscreen();
    return 1;
}

// With a reference point in use the anchor offset is subtracted from the origin, and SetPosition
// adds it back. With an offset of 10 an origin of 50 reads as 40, and writing 40 stores 50 again,
// so o.x = o.x does not move the object.
float LuaDisplayObjectProxyVTable::Position(DisplayObject& o, bool isX) {
    float value = o.GetOrigin(isX);
    if (IsReferencePointed(o)) {
        const Vertex2 offset = o.GetAnchorOffset();
        value -= isX ? offset.x : offset.y;
    }
    return value;
}

void LuaDisplayObjectProxyVTable::PushPosition(lua_State* L, DisplayObject& o, bool isX) {
    lua_pushnumber(L, Position(o, isX));
}

void LuaDisplayObjectProxyVTable::SetPosition(lua_State* L, DisplayObject& o, bool isX, float value, int scriptLevel) {
    if (IsReferencePointed(o)) {
        const Vertex2 offset = o.GetAnchorOffset();
        value += isX ? offset.x : offset.y;
    }
    o.SetOrigin(isX, value);
    o.RecordLastChange(L, scriptLevel);
}

void LuaDisplayObjectProxyVTable::SetPosition(lua_State* L, DisplayObject& o, bool isX, int valueIndex) {
    // Level 1: the script making the assignment (level 0 is the proxy's
    // assignment function).
    SetPosition(L, o, isX, static_cast<float>(lua_tonumber(L, valueIndex)), 1);
}

// Returns how many values were pushed. 0 means the key is unknown here, which lets the read go on
// to the class table; a known key with nothing to show pushes nil and returns 1, which stops it.
// The fixed keys come first, then the geometric properties by name, then the special underscore
// keys.
int LuaDisplayObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    if (!key) {
        return 0;
    }
    static PropertyKeyHash* sHash = nullptr;
    DisplayObject& o = AsObject(proxyable);
    const int index = Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key);
    static const lua_CFunction kMethods[] = {translate, scale, rotate, getParent, setReferencePoint,
                                             removeSelf, localToContent, contentToLocal};
    // Ties the array to the enum run that indexes it: a method added to one and not the other
    // fails to compile.
    static_assert(std::size(kMethods) == GetKey::kContentToLocal - GetKey::kTranslate + 1);
    switch (index) {
    case GetKey::kTranslate: case GetKey::kScale: case GetKey::kRotate: case GetKey::kGetParent:
    case GetKey::kSetReferencePoint: case GetKey::kRemoveSelf: case GetKey::kLocalToContent:
    case GetKey::kContentToLocal:
        Lua::PushCachedFunction(L, kMethods[index - GetKey::kTranslate]);
        return 1;
    case GetKey::kStageBounds:
    case GetKey::kContentBounds:
        PushBounds(L, o.GetStageBounds());
        return 1;
    case GetKey::kStageWidth:
    case GetKey::kContentWidth:
        lua_pushinteger(L, ContentSize(o.GetStageBounds(), true));
        return 1;
    case GetKey::kStageHeight:
    case GetKey::kContentHeight:
        lua_pushinteger(L, ContentSize(o.GetStageBounds(), false));
        return 1;
    // A group's own table answers this key before it gets here, so this nil is for objects that
    // are not groups.
    case GetKey::kNumChildren:
        lua_pushnil(L);
        return 1;
    case GetKey::kLength:
        lua_pushinteger(L, o.AsGroupObject() ? o.AsGroupObject()->NumChildren() : 0);
        return 1;
    case GetKey::kIsVisible:
        lua_pushboolean(L, o.IsProperty(DisplayObject::kIsVisible));
        return 1;
    case GetKey::kIsHitTestable:
        lua_pushboolean(L, o.IsProperty(DisplayObject::kIsHitTestable));
        return 1;
    case GetKey::kAlpha:
        // Alpha is stored as a byte and scaled to 0 to 1 for scripts, so a stored 51 reads as 0.2.
        lua_pushnumber(L, o.GetAlpha() / 255.0);
        return 1;
    case GetKey::kParent:
        if (GroupObject* parent = VisibleParent(o)) {
            PushProxy(L, *parent);
        } else {
            lua_pushnil(L);
        }
        return 1;
    case GetKey::kStage: {
        StageObject* stage = o.GetStage();
        // Only the current stage is shown; for a removed object the stage is an orphanage and the
        // key reads as nil.
        if (stage && stage->IsCurrentStage()) {
            PushProxy(L, *stage);
        } else {
            lua_pushnil(L);
        }
        return 1;
    }
    case GetKey::kX:
    case GetKey::kY:
        PushPosition(L, o, index == GetKey::kX);
        return 1;
    case GetKey::kAnchorX:
        lua_pushnumber(L, o.GetAnchorX());
        return 1;
    case GetKey::kAnchorY:
        lua_pushnumber(L, o.GetAnchorY());
        return 1;
    case GetKey::kToFront:
        Lua::PushCachedFunction(L, toFront);
        return 1;
    case GetKey::kToBack:
        Lua::PushCachedFunction(L, toBack);
        return 1;
    case GetKey::kSetMask:
        Lua::PushCachedFunction(L, setMask);
        return 1;
    case GetKey::kMaskX: case GetKey::kMaskY: case GetKey::kMaskScaleX: case GetKey::kMaskScaleY:
    case GetKey::kMaskRotation:
        // The key's distance from maskX is added to kOriginX: maskRotation is 4 places on and so
        // reads kOriginX + 4. The DisplayObject enum must keep the same order.
        lua_pushnumber(L, o.GetMaskGeometricProperty(DisplayObject::kOriginX + (index - GetKey::kMaskX)));
        return 1;
    case GetKey::kIsHitTestMasked:
        // Without a mask this is false even when the flag is set.
        lua_pushboolean(L, o.GetMask() && o.IsProperty(DisplayObject::kIsHitTestMasked));
        return 1;
    case GetKey::kSetHasListener:
        Lua::PushCachedFunction(L, setHasListener);
        return 1;
    default:
        break;
    }

    // A result of kNumGeometricProperties or more means the name is not a geometric property.
    const int kind = DisplayObject::GeometricPropertyForName(key);
    if (kind < DisplayObject::kNumGeometricProperties) {
        lua_pushnumber(L, o.GetGeometricProperty(kind));
        return 1;
    }
    // The text is built in three parts: geometric properties, the listed keys, and the extensions'
    // own text when the object has any. No braces are added here, so that a derived table can join
    // this text to its own.
    if (std::strcmp(key, "_properties") == 0) {
        int count = 0;
        const char* const* names = DisplayObject::GetGeometricPropertyNames(count);
        std::string geometric;
        for (int i = 0; i < count; ++i) {
            if (std::strchr(names[i], '#')) {
                continue;
            }
            char member[128];
            // %g keeps six significant digits, so 1234567 appears as 1.23457e+06.
            std::snprintf(member, sizeof(member), "\"%s\": %g", names[i], o.GetGeometricProperty(i));
            if (!geometric.empty()) {
                geometric += ", ";
            }
            geometric += member;
        }
        std::string own;
        DumpProperties(L, proxyable, kGetterKeys, kGetterKeyCount, own);
        if (LuaProxy* proxy = o.GetProxy()) {
            if (const LuaProxyVTable* extensions = proxy->GetExtensionsTable()) {
                const int top = lua_gettop(L);
                if (extensions->ValueForKey(L, proxyable, "_properties") > 0 && lua_isstring(L, -1)) {
                    own += ", ";
                    own += lua_tostring(L, -1);
                }
                lua_settop(L, top);
            }
        }
        const std::string text = geometric + ", " + own;
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    if (std::strcmp(key, "_type") == 0) {
        lua_pushstring(L, o.GetClassName());
        return 1;
    }
    if (std::strcmp(key, "_defined") == 0) {
        const std::string where = o.GetDefinedLocation();
        if (where.empty()) {
            lua_pushnil(L);
        } else {
            lua_pushlstring(L, where.data(), where.size());
        }
        return 1;
    }
    if (std::strcmp(key, "_lastChange") == 0) {
        const std::string where = o.GetLastChangeLocation();
        if (where.empty()) {
            lua_pushnil(L);
        } else {
            lua_pushlstring(L, where.data(), where.size());
        }
        return 1;
    }
    return 0;
}

// True means the write was dealt with, even if it had no effect; false lets it be stored in the
// proxy table itself as an ordinary field.
bool LuaDisplayObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                                 int valueIndex) const {
    if (!key) {
        return false;
    }
    static PropertyKeyHash* sHash = nullptr;
    DisplayObject& o = AsObject(proxyable);
    const int index = Lookup(L, sHash, kSetterKeys, kSetterKeyCount, key);
    switch (index) {
    case SetKey::kIsVisible:
        o.SetVisible(lua_toboolean(L, valueIndex) != 0);
        break;
    case SetKey::kIsHitTestable:
        o.SetHitTestable(lua_toboolean(L, valueIndex) != 0);
        break;
    case SetKey::kAlpha: {
        // Saturate first, then clamp: 2 becomes 510 and ends as 255, and -1 ends as 0. Narrowing
        // to a byte without the clamp would wrap.
        const int32_t alpha = Vun_SaturatingCast<int32_t>(lua_tonumber(L, valueIndex) * 255.0);
        o.SetAlpha(static_cast<uint8_t>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha)));
        break;
    }
    // Read-only keys are accepted and ignored. Returning false instead would store a plain field
    // of that name in the proxy table.
    case SetKey::kParent:
    case SetKey::kStage:
    case SetKey::kStageBounds:
        break;
    case SetKey::kX:
    case SetKey::kY:
        SetPosition(L, o, index == SetKey::kX, valueIndex);
        // SetPosition has already recorded the change, so this returns without reaching the call
        // at the end.
        return true;
    case SetKey::kAnchorX:
    case SetKey::kAnchorY: {
        if (lua_type(L, valueIndex) != LUA_TNUMBER) {
            // luaL_error does not return; the statement after it only completes the path for the
            // compiler.
            luaL_error(L, index == SetKey::kAnchorX ? "ERROR: o.anchorX can only be set to a number.\n"
                                     : "ERROR: o.anchorY can only be set to a number.\n");
            return true;
        }
        float value = static_cast<float>(lua_tonumber(L, valueIndex));
        Display* display = GetDisplay(L);
        // Clamping is the default when there is no display to ask. It brings 1.5 to 1 and -0.2 to
        // 0. NaN is the one value unequal to itself and would pass both range tests, so it is
        // caught first and becomes the centre, 0.5.
        if (!display || display->GetDefaults().IsAnchorClamped()) {
            value = value != value ? 0.5f : (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
        }
        if (index == SetKey::kAnchorX) {
            o.SetAnchorX(value);
        } else {
            o.SetAnchorY(value);
        }
        break;
    }
    case SetKey::kMaskX: case SetKey::kMaskY: case SetKey::kMaskScaleX: case SetKey::kMaskScaleY:
    case SetKey::kMaskRotation:
        o.SetMaskGeometricProperty(DisplayObject::kOriginX + (index - SetKey::kMaskX),
                                   static_cast<float>(lua_tonumber(L, valueIndex)));
        break;
    case SetKey::kIsHitTestMasked:
        o.SetHitTestMasked(lua_toboolean(L, valueIndex) != 0);
        break;
    default: {
        const int kind = DisplayObject::GeometricPropertyForName(key);
        if (kind < DisplayObject::kNumGeometricProperties) {
            o.SetGeometricProperty(kind, static_cast<float>(lua_tonumber(L, valueIndex)));
        } else if (!IsNumberText(key)) {
            return false;
        }
        break;
    }
    }
    // Level 1 is the script making the assignment, as in SetPosition.
    o.RecordLastChange(L, 1);
    return true;
}

// ----------------------------------------------------------------------------
// Groups

namespace {

// Same order as kGetterKeys below. numChildren stands in the display object's list as well; this
// table is asked first, so a group answers with its count.
struct GroupKey {
    enum : int { kInsert, kRemove, kNumChildren, kAnchorChildren, kCount };
};

} // namespace

const char* const LuaGroupObjectProxyVTable::kGetterKeys[] = {"insert", "remove", "numChildren", "anchorChildren"};
const int LuaGroupObjectProxyVTable::kGetterKeyCount = GroupKey::kCount;
static_assert(std::size(LuaGroupObjectProxyVTable::kGetterKeys) == GroupKey::kCount);

const LuaGroupObjectProxyVTable& LuaGroupObjectProxyVTable::Constant() {
    static const LuaGroupObjectProxyVTable table;
    return table;
}

namespace {

// Integer keys 1..numChildren read the children.
int GroupChildForKey(lua_State* L, GroupObject* group) {
    if (!group || lua_type(L, 2) != LUA_TNUMBER) {
        // -1 says the key is not a number at all, 0 that it is a number with no child behind it.
        // The key is read from stack index 2, where an index function receives it, so this only
        // works when called from such a function.
        return -1;
    }
    const int32_t i = ToIndex(L, 2);
    if (i < 1 || i > group->NumChildren()) {
        return 0;
    }
    // Script indices start at 1 and ChildAt's at 0: group[3] reads child 2.
    LuaDisplayObjectProxyVTable::PushProxy(L, *group->ChildAt(i - 1));
    return 1;
}

} // namespace

int LuaGroupObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    GroupObject* group = AsObject(proxyable).AsGroupObject();
    // A null key means the key has no text form to look up, so only the child indices are tried.
    // The -1 for a key that is not a number becomes 0, no value.
    if (!key) {
        const int result = GroupChildForKey(L, group);
        return result < 0 ? 0 : result;
    }
    static PropertyKeyHash* sHash = nullptr;
    // An object that is not a group skips the lookup and is answered by the parent table.
    switch (group ? Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key) : -1) {
    case GroupKey::kInsert:
        Lua::PushCachedFunction(L, groupInsert);
        return 1;
    case GroupKey::kRemove:
        Lua::PushCachedFunction(L, groupRemove);
        return 1;
    case GroupKey::kNumChildren:
        lua_pushinteger(L, group->NumChildren());
        return 1;
    case GroupKey::kAnchorChildren:
        lua_pushboolean(L, group->IsProperty(DisplayObject::kIsAnchorChildren));
        return 1;
    default:
        break;
    }
    if (std::strcmp(key, "_properties") == 0) {
        return PushPropertiesWithParent(L, proxyable, kGetterKeys, kGetterKeyCount);
    }
    return Parent().ValueForKey(L, proxyable, key);
}

bool LuaGroupObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                               int valueIndex) const {
    GroupObject* group = AsObject(proxyable).AsGroupObject();
    // The only key a group adds for writing. One comparison does, so there is no setter list or
    // hash; other keys, and a null one, go to the parent.
    if (group && key && std::strcmp(key, "anchorChildren") == 0) {
        group->SetAnchorChildren(lua_toboolean(L, valueIndex) != 0);
        return true;
    }
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

// ----------------------------------------------------------------------------
// The stage

namespace {

// The stage adds a single key of its own; everything else it offers comes from the group and
// display object tables.
struct StageKey {
    enum : int { kSetFocus, kCount };
};

} // namespace

const char* const LuaStageObjectProxyVTable::kGetterKeys[] = {"setFocus"};
const int LuaStageObjectProxyVTable::kGetterKeyCount = StageKey::kCount;
static_assert(std::size(LuaStageObjectProxyVTable::kGetterKeys) == StageKey::kCount);

const LuaStageObjectProxyVTable& LuaStageObjectProxyVTable::Constant() {
    static const LuaStageObjectProxyVTable table;
    return table;
}

int LuaStageObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    if (!key) {
        // Passing the null key up matters: the group table is the one that turns stage[1] into the
        // first child.
        return Parent().ValueForKey(L, proxyable, key);
    }
    static PropertyKeyHash* sHash = nullptr;
    if (Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key) == StageKey::kSetFocus) {
        Lua::PushCachedFunction(L, stageSetFocus);
        return 1;
    }
    if (std::strcmp(key, "_properties") == 0) {
        return PushPropertiesWithParent(L, proxyable, kGetterKeys, kGetterKeyCount);
    }
    return Parent().ValueForKey(L, proxyable, key);
}

// The stage has no writable keys of its own, so writes follow the group's rules.
bool LuaStageObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                               int valueIndex) const {
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

} // namespace Vun
