/*
 * Carries the popup's questions to its Lua listener and brings the answers back. ShouldLoadUrl and
 * DidFailLoadUrl each build a UrlRequestEvent and pass it to AskListener, which dispatches it and
 * reads one result as a boolean. Each supplies its own answer for a missing or failing listener.
 * The rest keeps the owned listener and converts stage bounds to screen bounds with the stored
 * scale.
 */
#include "Vun_PlatformWebPopup.h"

#include "Vun_Display.h"
#include "Vun_LuaResource.h"
#include "Vun_PlatformDisplayObject.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

const char UrlRequestEvent::kName[] = "urlRequest";

UrlRequestEvent::UrlRequestEvent(const char* url, int type)
    : fUrl(url ? url : ""), fType(type), fIsError(false), fErrorCode(0) {}

// Type -1 goes with an error, whose table carries the message and code instead of a type.
UrlRequestEvent::UrlRequestEvent(const char* url, const char* errorMessage, int errorCode)
    : fUrl(url ? url : ""), fType(-1), fIsError(true), fErrorMessage(errorMessage ? errorMessage : ""),
      fErrorCode(errorCode) {}

int UrlRequestEvent::Push(lua_State* L) const {
    // In the order of the Type enum, which indexes it: kFormResubmit is 4 and gives
    // "formResubmit". A new type needs its name at the same place.
    static const char* const kTypes[] = {"link", "form", "history", "reload", "formResubmit", "other", "loaded"};
    lua_createtable(L, 0, 4);
    lua_pushstring(L, kName);
    lua_setfield(L, -2, "name");
    lua_pushstring(L, fUrl.c_str());
    lua_setfield(L, -2, "url");
    if (fIsError) {
        lua_pushstring(L, fErrorMessage.c_str());
        lua_setfield(L, -2, "errorMessage");
        lua_pushinteger(L, fErrorCode);
        lua_setfield(L, -2, "errorCode");
    } else if (fType >= 0 && fType < kNumTypes) {
        lua_pushstring(L, kTypes[fType]);
        lua_setfield(L, -2, "type");
    }
    return 1;
}

PlatformWebPopup::PlatformWebPopup()
    : fContentToScreenSx(1.0f), fContentToScreenSy(1.0f), fListener(nullptr), fInCallback(false) {}

PlatformWebPopup::~PlatformWebPopup() { delete fListener; }

void PlatformWebPopup::UpdateContentScale(const Display& display) {
    float sx = 1.0f;
    float sy = 1.0f;
    display.GetContentScaleFactors(sx, sy);
    // A content scale factor of 0.5 is stored as 2; a factor of 0 is stored as 1 to avoid dividing
    // by it.
    fContentToScreenSx = sx != 0.0f ? 1.0f / sx : 1.0f;
    fContentToScreenSy = sy != 0.0f ? 1.0f / sy : 1.0f;
}

void PlatformWebPopup::SetListener(LuaResource* listener) {
    // Setting the current listener again must not delete it, as the popup would then keep a
    // dangling pointer.
    if (listener != fListener) {
        delete fListener;
        fListener = listener;
    }
}

void PlatformWebPopup::GetScreenBounds(const Display& display, Rect& bounds) const {
    // The conversion works in place on the caller's copy, so the stage bounds stay as they were
    // set.
    bounds = fStageBounds;
    PlatformDisplayObject::CalculateScreenBounds(display, bounds, fContentToScreenSx, fContentToScreenSy);
}

// Callers check first that there is a listener with a Lua state. The stack is left at its old
// height on both ways out.
bool PlatformWebPopup::AskListener(const UrlRequestEvent& event, bool answerOnFailure) {
    lua_State* L = fListener->L();
    const int top = lua_gettop(L);
    fInCallback = true;
    const int status = fListener->DispatchEventWithResults(event, 1);
    fInCallback = false;
    // Success needs status 0 and exactly one new value on the stack; anything else is cleared away
    // and the caller's default is returned.
    if (status != 0 || lua_gettop(L) != top + 1) {
        lua_settop(L, top);
        return answerOnFailure;
    }
    // By Lua's rules only nil and false count as false; 0 and the empty string are true.
    const bool answer = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return answer;
}

bool PlatformWebPopup::ShouldLoadUrl(const char* url) {
    if (!fListener || !fListener->L()) {
        return true;
    }
    // Type -1 lies outside the enum's range, so the listener's event has no "type" field here.
    return AskListener(UrlRequestEvent(url, -1), true);
}

bool PlatformWebPopup::DidFailLoadUrl(const char* url, const char* errorMessage, int errorCode) {
    if (!fListener || !fListener->L()) {
        return false;
    }
    return AskListener(UrlRequestEvent(url, errorMessage, errorCode), false);
}

} // namespace Vun
