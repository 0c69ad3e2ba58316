/*
 * Gives a display object a Lua state for its listeners, native properties that scripts can read
 * and write, and bounds in screen units. The two static property functions find the object through
 * its proxy table and call the virtual GetNativeProperty or SetNativeProperty, whose versions here
 * only log a warning. GetScreenBounds uses the factors stored by UpdateContentScale, which are 1
 * until that is called.
 */
#include "Vun_PlatformDisplayObject.h"

#include "Vun_Display.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaProxy.h"
#include "Vun_MLuaProxyable.h"
#include "Vun_ObjectEvent.h"
#include "Vun_StageObject.h"

namespace Vun {

PlatformDisplayObject::PlatformDisplayObject(Vun_Allocator* allocator)
    : DisplayObject(allocator), fHandle(nullptr), fContentToScreenSx(1.0f), fContentToScreenSy(1.0f) {}

PlatformDisplayObject::~PlatformDisplayObject() { delete fHandle; }

// Stores the reciprocals of the display's factors: 0.5 gives 2, so a width of 100 becomes 200. A
// factor of 0 yields 1 instead of a division by zero.
void PlatformDisplayObject::UpdateContentScale(const Display& display) {
    float sx = 1.0f;
    float sy = 1.0f;
    display.GetContentScaleFactors(sx, sy);
    fContentToScreenSx = sx != 0.0f ? 1.0f / sx : 1.0f;
    fContentToScreenSy = sy != 0.0f ? 1.0f / sy : 1.0f;
}

int PlatformDisplayObject::GetNativeProperty(lua_State*, const char* key) {
    Vun_LogPrintf("WARNING: [object.getNativeProperty()] The native object does not support the key (%s) on this "
                  "platform.\n",
                  key ? key : "");
    return 0;
}

bool PlatformDisplayObject::SetNativeProperty(lua_State*, const char* key, int) {
    Vun_LogPrintf("WARNING: [object.setNativeProperty()] The native object does not support the key (%s) on this "
                  "platform.\n",
                  key ? key : "");
    return false;
}

void PlatformDisplayObject::SetHandle(Vun_Allocator*, const LuaStateHandle& handle) {
    delete fHandle;
    fHandle = new LuaStateHandle(handle);
}

lua_State* PlatformDisplayObject::GetListenerState() const { return fHandle ? fHandle->Get() : nullptr; }

int PlatformDisplayObject::DispatchEventWithTarget(const MEvent& event) {
    lua_State* L = GetListenerState();
    return L ? Vun_DisplayObjectDispatchEventWithTarget(L, *this, event, 0) : 0;
}

namespace {

// The object the native-property function works on and the index of its
// key. A bound function called without the object in front takes the key
// first; otherwise argument 1 must be the object's proxy table (the proxy
// error otherwise). Null when the proxy no longer leads to a native object.
PlatformDisplayObject* NativePropertyTarget(lua_State* L, int& keyIndex) {
    // In a bound call f("k") the key is argument 1 and the object comes from the upvalue. In
    // object.f(object, "k") argument 1 is a table, so the key is argument 2, and that table
    // decides the object even when the function is bound.
    if (lua_istable(L, lua_upvalueindex(1)) && !lua_istable(L, 1)) {
        keyIndex = 1;
        lua_pushvalue(L, lua_upvalueindex(1));
        MLuaProxyable* object = LuaProxy::GetProxyableObject(L, -1);
        lua_pop(L, 1);
        return dynamic_cast<PlatformDisplayObject*>(object);
    }
    keyIndex = 2;
    return dynamic_cast<PlatformDisplayObject*>(LuaProxy::GetProxyableObject(L, 1));
}

} // namespace

int PlatformDisplayObject::GetNativePropertyFunction(lua_State* L) {
    int keyIndex = 0;
    PlatformDisplayObject* object = NativePropertyTarget(L, keyIndex);
    // lua_isstring would also accept numbers; testing the type sends a numeric key to the warning.
    if (lua_type(L, keyIndex) != LUA_TSTRING) {
        Vun_LogPrintf("WARNING: [object.getNativeProperty()] Key parameter is mandatory\n");
        return 0;
    }
    return object ? object->GetNativeProperty(L, lua_tostring(L, keyIndex)) : 0;
}

int PlatformDisplayObject::SetNativePropertyFunction(lua_State* L) {
    int keyIndex = 0;
    PlatformDisplayObject* object = NativePropertyTarget(L, keyIndex);
    bool result = false;
    if (lua_type(L, keyIndex) != LUA_TSTRING) {
        Vun_LogPrintf("WARNING: [object.setNativeProperty()] Key parameter is mandatory\n");
    } else if (object) {
        // The value follows the key: index 2 when the object was left out, 3 otherwise.
        result = object->SetNativeProperty(L, lua_tostring(L, keyIndex), keyIndex + 1);
    }
    lua_pushboolean(L, result);
    return 1;
}

void PlatformDisplayObject::PushBoundFunction(lua_State* L, int (*function)(lua_State*)) {
    if (!GetProxy()) {
        InitProxy(L);
    }
    // The closure pops this table and keeps it as upvalue 1, where NativePropertyTarget looks for
    // it.
    GetProxy()->Push(L);
    lua_pushcclosure(L, function, 1);
}

void PlatformDisplayObject::CalculateScreenBounds(const Display& display, Rect& bounds, float sx, float sy) {
    if (bounds.IsEmpty()) {
        return;
    }
    // The offset is added before scaling, so it is scaled too: x 10 with offset 5 and scale 2
    // gives 30, not 25.
    bounds.Translate(display.GetXOriginOffset(), display.GetYOriginOffset());
    bounds.Scale(sx, sy);
}

void PlatformDisplayObject::GetScreenBounds(Rect& bounds) {
    bounds = GetStageBounds();
    if (bounds.IsEmpty()) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    // Both offsets are 0 for an object without a stage or display, and the bounds are then only
    // scaled.
    GetScreenOffsets(x, y);
    bounds.Translate(x, y);
    bounds.Scale(fContentToScreenSx, fContentToScreenSy);
}

void PlatformDisplayObject::GetScreenOffsets(float& x, float& y) const {
    x = 0.0f;
    y = 0.0f;
    if (StageObject* stage = GetStage()) {
        if (Display* display = stage->GetDisplay()) {
            x = display->GetXOriginOffset();
            y = display->GetYOriginOffset();
        }
    }
}

} // namespace Vun
