// The single web popup of native.showWebPopup, and the "urlRequest" event its
// listener receives.
#pragma once

#include <string>

#include "Vun_Event.h"
#include "Vun_Rect.h"

struct lua_State;

namespace Vun {

class Display;
class LuaResource;
class MPlatform;

// "urlRequest": the URL, and either the navigation type (indexes 0 to 6,
// none otherwise) or an error message with its code.
class UrlRequestEvent : public VirtualEventBase {
public:
    static const char kName[];
    enum Type { kLink = 0, kForm, kHistory, kReload, kFormResubmit, kOther, kLoaded, kNumTypes };

    UrlRequestEvent(const char* url, int type);
    UrlRequestEvent(const char* url, const char* errorMessage, int errorCode);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    std::string fUrl;
    int fType;
    bool fIsError;
    std::string fErrorMessage;
    int fErrorCode;
};

class PlatformWebPopup {
public:
    PlatformWebPopup();
    virtual ~PlatformWebPopup();

    PlatformWebPopup(const PlatformWebPopup&) = delete;
    PlatformWebPopup& operator=(const PlatformWebPopup&) = delete;

    // The popup options ("baseUrl", "hasBackground", "autoCancel").
    virtual int ValueForKey(lua_State* L, const char* key) const = 0;
    virtual bool SetValueForKey(lua_State* L, const char* key, int valueIndex) = 0;

    virtual void SetStageBounds(const Rect& bounds) { fStageBounds = bounds; }
    virtual Rect GetStageBounds() const { return fStageBounds; }
    virtual void Show(const MPlatform& platform, const char* url) = 0;
    // True when a popup was open.
    virtual bool Close() = 0;
    virtual void ReservedPopupHookA(void* argument) = 0;
    virtual void ReservedPopupHookB(void* argument) = 0;
    // Stores the reciprocals of the display's content scale per point of the
    // view, so that screen bounds come out in the view's points.
    virtual void UpdateContentScale(const Display& display);

    // Takes the listener (NULL for none); the previous one is deleted.
    void SetListener(LuaResource* listener);
    bool HasListener() const { return fListener != nullptr; }
    bool IsInCallback() const { return fInCallback; }
    void GetScreenBounds(const Display& display, Rect& bounds) const;

    // Asks the listener whether to load url; true without a listener and
    // when the listener fails.
    bool ShouldLoadUrl(const char* url);
    // Tells the listener of a failed load; its truthy answer means handled.
    // False without a listener and when the listener fails.
    bool DidFailLoadUrl(const char* url, const char* errorMessage, int errorCode);

protected:
    float fContentToScreenSx;
    float fContentToScreenSy;

private:
    bool AskListener(const UrlRequestEvent& event, bool answerOnFailure);

    LuaResource* fListener;
    bool fInCallback;
    Rect fStageBounds;
};

} // namespace Vun
