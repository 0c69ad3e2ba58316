// Base of the native views laid over the GL view (text field, text box, map
// view, web view, video). The engine never hit-tests them: touches go to the
// native views.
#pragma once

#include "Vun_DisplayObject.h"
#include "Vun_LuaStateHandle.h"

struct lua_State;

namespace Vun {

class Display;
class LuaProxyVTable;
class MEvent;

class PlatformDisplayObject : public DisplayObject {
public:
    explicit PlatformDisplayObject(Vun_Allocator* allocator);
    ~PlatformDisplayObject() override;

    bool HitTest(float, float) override { return false; }

    // Stores the reciprocals of the display's content scale per point of the
    // view, so that screen bounds come out in the view's points.
    virtual void UpdateContentScale(const Display& display);
    // Creates the native view.
    virtual bool Initialize() = 0;
    // The object's own native properties; by default none, with a warning.
    virtual int GetNativeProperty(lua_State* L, const char* key);
    virtual bool SetNativeProperty(lua_State* L, const char* key, int valueIndex);

    // The Lua property getter and setter of the object's kind.
    virtual int ValueForKey(lua_State* L, const char* key) const = 0;
    virtual bool SetValueForKey(lua_State* L, const char* key, int valueIndex) = 0;

    // Keeps a copy of the Lua context's weak state handle.
    void SetHandle(Vun_Allocator* allocator, const LuaStateHandle& handle);
    // The state while the handle is valid, else NULL.
    lua_State* GetListenerState() const;

    // Sends event to the object's own listeners with the object as target;
    // the status of the call, 0 when the Lua state is gone.
    int DispatchEventWithTarget(const MEvent& event);

    // Lua functions object:getNativeProperty(key) and
    // object:setNativeProperty(key, value). Called with the object's proxy as
    // argument 1, or bound to the object (its proxy as up-value 1) with the
    // key at argument 1. They warn instead of raising, except for a first
    // argument that is not the object.
    static int GetNativePropertyFunction(lua_State* L);
    static int SetNativePropertyFunction(lua_State* L);
    // Pushes one of the two functions bound to this object.
    void PushBoundFunction(lua_State* L, int (*function)(lua_State*));

    // Moves bounds by the display's screen origin and scales them.
    static void CalculateScreenBounds(const Display& display, Rect& bounds, float sx, float sy);
    // The stage bounds in screen units (not moved when on no stage).
    void GetScreenBounds(Rect& bounds);
    // The screen origin of the object's display; 0, 0 on no stage.
    void GetScreenOffsets(float& x, float& y) const;

    // The Lua property tables of the native kinds; a kind's class answers
    // one of them from GetProxyVTable.
    static const LuaProxyVTable& GetTextFieldProxyVTable();
    static const LuaProxyVTable& GetTextBoxProxyVTable();
    static const LuaProxyVTable& GetMapViewProxyVTable();
    static const LuaProxyVTable& GetWebViewProxyVTable();
    static const LuaProxyVTable& GetVideoProxyVTable();

    float GetContentToScreenSx() const { return fContentToScreenSx; }
    float GetContentToScreenSy() const { return fContentToScreenSy; }

private:
    LuaStateHandle* fHandle;
    float fContentToScreenSx;
    float fContentToScreenSy;
};

} // namespace Vun
