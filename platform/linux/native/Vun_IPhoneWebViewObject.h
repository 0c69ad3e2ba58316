// Web content over the game: IPhoneWebViewObject, the display object of
// native.newWebView whose view is a Vun_iOSWebViewContainer, and
// IPhoneWebPopup, the platform's single popup of native.showWebPopup. Both
// show pages through the host's web view (http, https and the game's own
// files) and report navigations as "urlRequest" events.
#pragma once

#include "Vun_HostWebView.h"
#include "Vun_IPhoneNativeDisplayObject.h"
#include "Vun_PlatformWebPopup.h"

#include <memory>
#include <string>
#include <vector>

namespace Vun {

class HostRunLoop;
class MIPhoneNativePlatform;

// The web view of a web view object; its navigations become the owner's
// "urlRequest" events.
class Vun_iOSWebViewContainer : public HostWebView, public MHostWebViewDelegate {
public:
    Vun_iOSWebViewContainer(HostRunLoop& runLoop, float x, float y, float width, float height);

    PlatformDisplayObject* fOwner = nullptr;

    // Loads url (the request is "GET"); a change of the fragment alone
    // starts no load.
    void LoadRequest(const std::string& url);
    // Shows html with baseURL as the page's URL.
    void LoadHtmlString(const std::string& html, const std::string& baseURL);
    bool IsContainerLoading() const { return fIsLoading; }

    // MHostWebViewDelegate
    bool WebViewShouldNavigate(HostWebView& view, const std::string& url, int navigationType) override;
    void WebViewDidFinishLoad(HostWebView& view) override;
    void WebViewDidFailLoad(HostWebView& view, const std::string& url, const std::string& message,
                            int code) override;

private:
    void Dispatch(const class UrlRequestEvent& event);
    std::string fLoadingURL;
    bool fIsLoading = false;
};

class IPhoneWebViewObject : public IPhoneNativeDisplayObject {
public:
    IPhoneWebViewObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform);
    ~IPhoneWebViewObject() override;

    const LuaProxyVTable& GetProxyVTable() const override { return GetWebViewProxyVTable(); }
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;

    Vun_iOSWebViewContainer* GetContainer() const { return fContainer.get(); }
    const char* GetRequestMethod() const { return "GET"; }

    // The folders a page's file URLs may come from: the game's resource,
    // documents, temporary, caches and application support folders.
    static std::vector<std::string> GameFolders(const MIPhoneNativePlatform& platform);
    // The base of request and load at index: a URL string, or the file URL
    // of a system directory constant; "" for anything else.
    static std::string BaseAt(lua_State* L, int index, const MIPhoneNativePlatform& platform);
    // Before the first view: the browser keeps its cookies and caches in the
    // game's caches folder, and its page processes know the game's folders.
    static void PrepareBrowser(const MIPhoneNativePlatform& platform);

private:
    static int Request(lua_State* L);
    static int Load(lua_State* L);
    static int Stop(lua_State* L);
    static int Back(lua_State* L);
    static int Forward(lua_State* L);
    static int Reload(lua_State* L);
    static int Resize(lua_State* L);
    static int DeleteCookies(lua_State* L);

    const MIPhoneNativePlatform& fPlatform;
    std::shared_ptr<Vun_iOSWebViewContainer> fContainer;
};

class IPhoneWebPopup : public PlatformWebPopup, private MHostWebViewDelegate {
public:
    explicit IPhoneWebPopup(const MIPhoneNativePlatform& platform);
    ~IPhoneWebPopup() override;

    // "hasBackground".
    int ValueForKey(lua_State* L, const char* key) const override;
    // "hasBackground" (boolean), "baseUrl" (a URL string or a system
    // directory constant).
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;
    void Show(const MPlatform& platform, const char* url) override;
    bool Close() override;
    void ReservedPopupHookA(void*) override {}
    void ReservedPopupHookB(void*) override {}

    bool IsOpen() const { return fIsOpen; }
    HostWebView* GetWebView() const { return fWebView.get(); }

private:
    HostWebView& WebView();
    void OpenWithRequest(const std::string& url);
    void FinishClose();

    // MHostWebViewDelegate
    bool WebViewShouldNavigate(HostWebView& view, const std::string& url, int navigationType) override;
    void WebViewDidFinishLoad(HostWebView& view) override;
    void WebViewDidFailLoad(HostWebView& view, const std::string& url, const std::string& message,
                            int code) override;

    const MIPhoneNativePlatform& fPlatform;
    std::shared_ptr<HostWebView> fWebView;
    std::string fBaseUrl;
    bool fHasBaseUrl = false;
    int fBaseDirectory = -1;
    std::string fLoadingURL;
    bool fIsOpen = false;
    bool fIsLoading = false;
};

} // namespace Vun
