/*
 * Ties a native view to a place on the stage and passes Lua property reads and writes on to it.
 * The constructor turns content bounds into a position and centred self bounds, Prepare pushes the
 * stage matrix into the view, and SetSelfBounds resizes both sides together. UpdateContentScale
 * has to run before a subclass initializes, because it alone sets the host view that new views are
 * added to. The wrapped variant asks a plugin's callbacks first and falls back to the shared keys.
 * Most methods accept a missing view and then leave the view side out.
 */
#include "Vun_IPhoneNativeDisplayObject.h"

#include "Vun_Display.h"
#include "Vun_HostNativeView.h"
#include "Vun_HostView.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MPlatform.h"
#include "Vun_Runtime.h"

#include "KestroNativeValue.h"

extern "C" {
#include "lua.h"
}

#include <cstring>

namespace Vun {

IPhoneNativeDisplayObject::IPhoneNativeDisplayObject(Vun_Allocator* allocator, const Rect& bounds)
    : PlatformDisplayObject(allocator) {
    // The origin goes to the middle of the bounds and the self bounds lie evenly around it. Bounds
    // from (10, 20) to (110, 60) give a translation of (60, 40) and half sizes of 50 and 20.
    const float halfWidth = (bounds.xMax - bounds.xMin) * 0.5f;
    const float halfHeight = (bounds.yMax - bounds.yMin) * 0.5f;
    Translate(bounds.xMin + halfWidth, bounds.yMin + halfHeight);
    fSelfBounds.Initialize(halfWidth, halfHeight);
}

IPhoneNativeDisplayObject::~IPhoneNativeDisplayObject() {
    // The view is detached while fView still holds it; the member is released only after this body
    // ends.
    if (fView) {
        fView->RemoveFromSuperview();
    }
}

void IPhoneNativeDisplayObject::Prepare(const Display& display) {
    PlatformDisplayObject::Prepare(display);
    if (!fView) {
        return;
    }
    const Matrix& m = GetSrcToDstMatrix();
    float ox = 0.0f;
    float oy = 0.0f;
    GetScreenOffsets(ox, oy);
    const bool identity = m.IsIdentity();
    // An identity matrix counts as no translation, so the centre then comes from the screen
    // offsets alone.
    const float tx = identity ? 0.0f : m.Get(Matrix::kTx);
    const float ty = identity ? 0.0f : m.Get(Matrix::kTy);
    fView->SetCenter((tx + ox) * GetContentToScreenSx(), (ty + oy) * GetContentToScreenSy());
    HostNativeView::Transform transform;
    // Only rotation and scale go into the transform, as the translation is already in the centre.
    // Negating b and c turns a rotation the other way round, while a and d keep their sign. For an
    // identity matrix the default transform is sent, which replaces one set earlier.
    if (!identity) {
        transform.a = m.Get(Matrix::kA);
        transform.b = -m.Get(Matrix::kB);
        transform.c = -m.Get(Matrix::kC);
        transform.d = m.Get(Matrix::kD);
    }
    fView->SetTransform(transform);
}

void IPhoneNativeDisplayObject::DidMoveOffscreen() {
    if (fView) {
        // The view's own hidden state is saved before it is overwritten, so a view the script had
        // hidden stays hidden on return. Calls must alternate with WillMoveOnscreen: a second call
        // in a row would save the hidden state set here.
        fHiddenBeforeOffscreen = fView->IsHidden();
        fView->SetHidden(true);
    }
}

void IPhoneNativeDisplayObject::WillMoveOnscreen() {
    if (fView) {
        fView->SetHidden(fHiddenBeforeOffscreen);
    }
    fHiddenBeforeOffscreen = false;
}

void IPhoneNativeDisplayObject::SetSelfBounds(float width, float height) {
    const float sx = GetContentToScreenSx();
    const float sy = GetContentToScreenSy();
    // The f values are in screen units and fSelfBounds is in content units, so sx and sy convert
    // between them. With sx = sy = 2, a view of 80 by 40 and a call of (100, -1), the bounds get
    // half sizes 50 and 10 and the frame becomes 200 by 40.
    float x0 = 0.0f, y0 = 0.0f, fw = 0.0f, fh = 0.0f;
    if (fView) {
        x0 = fView->GetX();
        y0 = fView->GetY();
        fw = fView->GetWidth();
        fh = fView->GetHeight();
    } else {
        fw = (fSelfBounds.xMax - fSelfBounds.xMin) * sx;
        fh = (fSelfBounds.yMax - fSelfBounds.yMin) * sy;
    }
    if (width >= 0.0f) {
        fSelfBounds.Initialize(width * 0.5f, fh / sy * 0.5f);
        Invalidate(kTransformFlag | kStageBoundsFlag | kGeometryFlag);
        fw = width * sx;
    }
    if (height >= 0.0f) {
        // When both sides are given, fw already holds the new width here, so this second call
        // keeps it.
        fSelfBounds.Initialize(fw / sx * 0.5f, height * 0.5f);
        Invalidate(kTransformFlag | kStageBoundsFlag | kGeometryFlag);
        fh = height * sy;
    }
    if (fView) {
        fView->SetFrame(x0, y0, fw, fh);
    }
}

void IPhoneNativeDisplayObject::UpdateContentScale(const Display& display) {
    PlatformDisplayObject::UpdateContentScale(display);
    const auto* platform = dynamic_cast<const MIPhoneNativePlatform*>(&display.GetRuntime().Platform());
    // On another platform the cast fails and the host view becomes null, so later users of
    // GetHostView must test it.
    fHostView = platform ? &platform->GetView() : nullptr;
}

// The views here have no key-value coding: every key ends in the warning of
// the base.
int IPhoneNativeDisplayObject::GetNativeProperty(lua_State* L, const char* key) {
    return PlatformDisplayObject::GetNativeProperty(L, key);
}

bool IPhoneNativeDisplayObject::SetNativeProperty(lua_State* L, const char* key, int valueIndex) {
    return PlatformDisplayObject::SetNativeProperty(L, key, valueIndex);
}

// Returns the number of values pushed on the Lua stack; 0 means the key is unknown or there is no
// view, and nothing was pushed.
int IPhoneNativeDisplayObject::ValueForKey(lua_State* L, const char* key) const {
    if (!fView || !key) {
        return 0;
    }
    if (0 == std::strcmp(key, "isVisible")) {
        lua_pushboolean(L, !fView->IsHidden());
        return 1;
    }
    if (0 == std::strcmp(key, "alpha")) {
        lua_pushnumber(L, fView->GetAlpha());
        return 1;
    }
    if (0 == std::strcmp(key, "hasBackground")) {
        // A view that was never given a background colour counts as having one; only a colour with
        // almost no alpha reads as false.
        lua_pushboolean(L, !fView->HasBackgroundColor() || fView->GetBackgroundColor().a > kEpsilon);
        return 1;
    }
    return 0;
}

// Returns whether the key was handled. Values are converted by Lua's rules, so nil makes
// "isVisible" false and a value that is no number makes "alpha" 0.
bool IPhoneNativeDisplayObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (!fView || !key) {
        return false;
    }
    if (0 == std::strcmp(key, "isVisible")) {
        fView->SetHidden(!lua_toboolean(L, valueIndex));
        return true;
    }
    if (0 == std::strcmp(key, "alpha")) {
        fView->SetAlpha(static_cast<float>(lua_tonumber(L, valueIndex)));
        return true;
    }
    if (0 == std::strcmp(key, "hasBackground")) {
        HostColor color;
        if (lua_toboolean(L, valueIndex)) {
            color = HostColor{1.0f, 1.0f, 1.0f, 1.0f};
        } else {
            color = HostColor{0.0f, 0.0f, 0.0f, 0.0f};
        }
        fView->SetBackgroundColor(color);
        return true;
    }
    return false;
}

bool IPhoneNativeDisplayObject::BecomeFirstResponder() {
    return fView && fView->BecomeFirstResponder();
}

void IPhoneNativeDisplayObject::GetViewFrame(float& x, float& y, float& width, float& height) {
    Rect bounds;
    GetScreenBounds(bounds);
    if (bounds.IsEmpty()) {
        x = y = width = height = 0.0f;
        return;
    }
    x = bounds.xMin;
    y = bounds.yMin;
    width = bounds.xMax - bounds.xMin;
    height = bounds.yMax - bounds.yMin;
}

// ----------------------------------------------------------------------------
// Wrapped plugin view

IPhoneWrappedNativeObject::IPhoneWrappedNativeObject(Vun_Allocator* allocator, const Rect& bounds,
                                                     const KestroNativeViewAdapter& adapter)
    : IPhoneNativeDisplayObject(allocator, bounds), fContext(adapter.context), fViewFunction(adapter.view),
      fIndex(adapter.index), fNewIndex(adapter.newIndex) {}

// Asks the plugin on each call and keeps no copy of the handle, so fContext must stay valid as
// long as this object is used.
void* IPhoneWrappedNativeObject::GetPluginView() const {
    return fViewFunction ? fViewFunction(fContext) : nullptr;
}

bool IPhoneWrappedNativeObject::Initialize() {
    // Without a plugin view the call fails before any host view is made.
    if (!GetPluginView()) {
        return false;
    }
    // The plugin draws its own view; the host keeps its place over the GL
    // view.
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    auto view = std::make_shared<HostNativeView>(x, y, width, height);
    if (HostGLView* host = GetHostView()) {
        host->AddSubview(view.get());
    }
    SetView(std::move(view));
    return true;
}

int IPhoneWrappedNativeObject::ValueForKey(lua_State* L, const char* key) const {
    if (fIndex) {
        // The plugin is asked first and can therefore override shared keys such as "alpha". A
        // count of 0 or less passes the key on to the base class.
        const int count = fIndex(fContext, L, key);
        if (count > 0) {
            return count;
        }
    }
    return IPhoneNativeDisplayObject::ValueForKey(L, key);
}

bool IPhoneWrappedNativeObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (fNewIndex && fNewIndex(fContext, L, key, valueIndex)) {
        return true;
    }
    return IPhoneNativeDisplayObject::SetValueForKey(L, key, valueIndex);
}

} // namespace Vun
