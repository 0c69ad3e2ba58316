// The base of the native display objects whose picture is a native view over
// the GL view (text fields, text boxes, web views): it keeps the view's
// centre, size and rotation/scale in step with the object's place on the
// stage, hides the view while the object is offscreen, and answers the keys
// every native object shares ("isVisible", "alpha", "hasBackground").
//
// IPhoneWrappedNativeObject is the object a plugin makes around its own view
// with KestroPushNativeObject.
#pragma once

#include "Vun_PlatformDisplayObject.h"
#include "Vun_Rect.h"

#include <memory>

struct KestroNativeViewAdapter;

namespace Vun {

class HostGLView;
class HostNativeView;

class IPhoneNativeDisplayObject : public PlatformDisplayObject {
public:
    // bounds in content units; the object stands at their centre.
    IPhoneNativeDisplayObject(Vun_Allocator* allocator, const Rect& bounds);
    // Removes the view from its superview.
    ~IPhoneNativeDisplayObject() override;

    // Places the view: its centre follows the object's origin, its transform
    // the rotation and scale of the object on the stage.
    void Prepare(const Display& display) override;
    // The view draws itself.
    void Draw(Renderer&) const override {}
    void GetSelfBounds(Rect& rect) const override { rect = fSelfBounds; }
    void DidMoveOffscreen() override;
    void WillMoveOnscreen() override;
    // A negative width or height leaves that side alone.
    void SetSelfBounds(float width, float height) override;

    // Also takes the host view (the platform's GL view) from the display.
    void UpdateContentScale(const Display& display) override;
    int GetNativeProperty(lua_State* L, const char* key) override;
    bool SetNativeProperty(lua_State* L, const char* key, int valueIndex) override;
    // "isVisible", "alpha", "hasBackground".
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;
    // What getNativeProperty and setNativeProperty address: the view.
    virtual HostNativeView* GetNativeTarget() const { return fView.get(); }

    void SetView(std::shared_ptr<HostNativeView> view) { fView = std::move(view); }
    HostNativeView* GetView() const { return fView.get(); }
    HostGLView* GetHostView() const { return fHostView; }
    bool BecomeFirstResponder();

    // The view's frame: the object's screen bounds in points, zero sized
    // when they are empty.
    void GetViewFrame(float& x, float& y, float& width, float& height);

private:
    Rect fSelfBounds;
    std::shared_ptr<HostNativeView> fView;
    HostGLView* fHostView = nullptr;
    bool fHiddenBeforeOffscreen = false;
};

// A plugin's view, placed by KestroPushNativeObject. Its proxy uses the
// plain display-object property table.
class IPhoneWrappedNativeObject : public IPhoneNativeDisplayObject {
public:
    IPhoneWrappedNativeObject(Vun_Allocator* allocator, const Rect& bounds, const KestroNativeViewAdapter& adapter);

    const LuaProxyVTable& GetProxyVTable() const override { return DisplayObject::GetProxyVTable(); }
    // The adapter's view, when it has one, becomes the native view.
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;
    // The plugin's own view handle.
    void* GetPluginView() const;

private:
    void* fContext;
    void* (*fViewFunction)(void*);
    int (*fIndex)(void*, lua_State*, const char*);
    int (*fNewIndex)(void*, lua_State*, const char*, int);
};

} // namespace Vun
