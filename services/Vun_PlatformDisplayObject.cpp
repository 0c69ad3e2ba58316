#include "Vun_PlatformDisplayObject.h"

#include "Vun_Display.h"
#include "Vun_Log.h"
#include "Vun_StageObject.h"

namespace Vun {

PlatformDisplayObject::PlatformDisplayObject(Vun_Allocator* allocator)
    : DisplayObject(allocator), fHandle(nullptr), fContentToScreenSx(1.0f), fContentToScreenSy(1.0f) {}

PlatformDisplayObject::~PlatformDisplayObject() { delete fHandle; }

void PlatformDisplayObject::UpdateContentScale(const Display& display) {
    const float sx = display.GetContentScaleX();
    const float sy = display.GetContentScaleY();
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

void PlatformDisplayObject::CalculateScreenBounds(const Display& display, Rect& bounds, float sx, float sy) {
    if (bounds.IsEmpty()) {
        return;
    }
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
