/*
 * Puts web pages over the game in two ways: as a display object that Lua creates and drives
 * through its methods, and as a single popup that is opened and closed. Lua calls resolve their
 * address against a base, then hand it to a host web view, which reports each step back through
 * delegate callbacks. The container turns those callbacks into events for its owner, while the
 * popup uses the answers to decide whether it stays open. Loading flags and the last requested URL
 * link a request to its later callbacks, so they must be kept in step with each load. Browser
 * preparation has to come before a view is made.
 */
#include "Vun_IPhoneWebViewObject.h"

#include "Vun_Display.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostView.h"
#include "Vun_Log.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_LuaProxy.h"
#include "Vun_MHost.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MKestroRuntimeView.h"
#include "Vun_MPlatform.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>

namespace Vun {

namespace {

// Neither argument may be null, since strcmp reads both; callers test key before they get here.
bool IsKey(const char* key, const char* name) {
    return 0 == std::strcmp(key, name);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char matters: a byte above 127 may be a negative char, and
        // std::tolower is undefined for negative values other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Passes no file name, only the directory kind. An unset path comes back as an empty string,
// because building a std::string from null is undefined; callers read empty as "no such folder".
std::string DirectoryPath(const MIPhoneNativePlatform& platform, int kind) {
    String path(platform.GetPlatform().GetAllocator());
    platform.GetPlatform().PathForFile(nullptr, kind, 0, path);
    return path.GetString() ? std::string(path.GetString()) : std::string();
}

// The web view object a method is called on; null for anything else.
IPhoneWebViewObject* Target(lua_State* L) {
    if (!lua_istable(L, 1)) {
        return nullptr;
    }
    auto* object = dynamic_cast<IPhoneWebViewObject*>(LuaProxy::GetProxyableObject(L, 1));
    // An object whose Initialize has not run has no container, so it is treated like a wrong
    // argument. Callers can then use fContainer without testing it again.
    return object && object->GetContainer() ? object : nullptr;
}

} // namespace

// ----------------------------------------------------------------------------
// Container

Vun_iOSWebViewContainer::Vun_iOSWebViewContainer(HostRunLoop& runLoop, float x, float y, float width, float height)
    : HostWebView(runLoop, x, y, width, height) {
    // The container is its own delegate, so the host's navigation reports arrive at the three
    // WebView... methods below.
    SetDelegate(this);
}

void Vun_iOSWebViewContainer::Dispatch(const UrlRequestEvent& event) {
    // The owner is null once the web view object is destroyed; the container may outlive it
    // through a hold taken by a running method, and events are then dropped.
    if (fOwner) {
        fOwner->DispatchEventWithTarget(event);
    }
}

void Vun_iOSWebViewContainer::LoadRequest(const std::string& url) {
    Stop();
    const bool fragmentOnly = Lower(url) != Lower(fLoadingURL) &&
                              Lower(url.substr(0, url.find('#'))) == Lower(fLoadingURL.substr(0, fLoadingURL.find('#')));
    fLoadingURL = url;
    LoadURL(url);
    // A fragment change leaves the flag as it was, so by itself it does not make
    // WebViewDidFinishLoad send a loaded event.
    if (!fragmentOnly) {
        fIsLoading = true;
    }
}

void Vun_iOSWebViewContainer::LoadHtmlString(const std::string& html, const std::string& baseURL) {
    Stop();
    // Forgets the last request, so that the next LoadRequest is not taken for a fragment change of
    // a page that this HTML has replaced.
    fLoadingURL.clear();
    fIsLoading = true;
    LoadHTML(html, baseURL);
}

bool Vun_iOSWebViewContainer::WebViewShouldNavigate(HostWebView&, const std::string& url, int navigationType) {
    // The listener is told but has no say: the result is always true, unlike in the popup, where
    // ShouldLoadUrl can refuse.
    Dispatch(UrlRequestEvent(url.c_str(), navigationType));
    // These navigations do not pass through LoadRequest or LoadHtmlString, so the flag is raised
    // here for their finish to be reported. Other types leave it alone.
    if (navigationType == kHostNavigationLink || navigationType == kHostNavigationHistory ||
        navigationType == kHostNavigationReload) {
        fIsLoading = true;
    }
    return true;
}

void Vun_iOSWebViewContainer::WebViewDidFinishLoad(HostWebView&) {
    if (fIsLoading) {
        // Cleared before the event goes out: a listener may start a new request from inside it,
        // and the flag which that request raises must survive. A second finish for the same load
        // finds it false and sends nothing.
        fIsLoading = false;
        // Takes the URL from the view, because fLoadingURL is empty after LoadHtmlString and is
        // not updated when a link is followed.
        Dispatch(UrlRequestEvent(GetURL().c_str(), UrlRequestEvent::kLoaded));
    }
}

void Vun_iOSWebViewContainer::WebViewDidFailLoad(HostWebView&, const std::string& url, const std::string& message,
                                                 int code) {
    fIsLoading = false;
    Dispatch(UrlRequestEvent(url.c_str(), message.c_str(), code));
}

// ----------------------------------------------------------------------------
// Web view object

IPhoneWebViewObject::IPhoneWebViewObject(Vun_Allocator* allocator, const Rect& bounds,
                                         const MIPhoneNativePlatform& platform)
    : IPhoneNativeDisplayObject(allocator, bounds), fPlatform(platform) {}

IPhoneWebViewObject::~IPhoneWebViewObject() {
    if (fContainer) {
        // The owner is cleared before Stop, so that whatever stopping sets off cannot dispatch an
        // event to an object already being destroyed.
        fContainer->fOwner = nullptr;
        fContainer->Stop();
    }
}

std::vector<std::string> IPhoneWebViewObject::GameFolders(const MIPhoneNativePlatform& platform) {
    std::vector<std::string> folders;
    for (int kind : {MPlatform::kResourceDir, MPlatform::kDocumentsDir, MPlatform::kTmpDir, MPlatform::kCachesDir,
                     MPlatform::kApplicationSupportDir}) {
        std::string path = DirectoryPath(platform, kind);
        // A directory without a path is left out, so the list may hold fewer than five folders.
        if (!path.empty()) {
            folders.push_back(path);
        }
    }
    return folders;
}

std::string IPhoneWebViewObject::BaseAt(lua_State* L, int index, const MIPhoneNativePlatform& platform) {
    // Tests the exact type because lua_isstring also accepts numbers, which would then be taken
    // for URLs.
    if (lua_type(L, index) == LUA_TSTRING) {
        return lua_tostring(L, index);
    }
    const int kind = LuaLibSystem::ToDirectory(L, index, -1);
    if (kind < 0) {
        return std::string();
    }
    const std::string path = DirectoryPath(platform, kind);
    if (path.empty()) {
        return std::string();
    }
    // The slash marks the path as a folder. In standard URL resolution the part after the last
    // slash is replaced, so "page.html" against "/data/docs" would give "/data/page.html", but
    // against "/data/docs/" it gives "/data/docs/page.html".
    return HostWebView::FileURL(path.back() == '/' ? path : path + "/");
}

void IPhoneWebViewObject::PrepareBrowser(const MIPhoneNativePlatform& platform) {
    const std::string caches = DirectoryPath(platform, MPlatform::kCachesDir);
    if (!caches.empty()) {
        HostWebView::SetDataFolder(caches);
    }
    HostWebView::AddFileFolders(GameFolders(platform));
}

bool IPhoneWebViewObject::Initialize() {
    PrepareBrowser(fPlatform);
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    fContainer = std::make_shared<Vun_iOSWebViewContainer>(fPlatform.GetHost().GetRunLoop(), x, y, width, height);
    fContainer->fOwner = this;
    fContainer->SetAllowedFolders(GameFolders(fPlatform));
    // Without a host view the container is still created and set as the object's view; it is just
    // not placed in a window here.
    if (HostGLView* host = GetHostView()) {
        host->AddSubview(fContainer.get());
    }
    SetView(fContainer);
    return true;
}

// The methods hold the view through the call: a "urlRequest" listener it
// dispatches may remove the object, and with it the object's hold.

int IPhoneWebViewObject::Request(lua_State* L) {
    IPhoneWebViewObject* object = Target(L);
    // A number is refused as well, though Lua could convert it; the call then returns without
    // touching the current page.
    if (!object || lua_type(L, 2) != LUA_TSTRING) {
        return 0;
    }
    const std::string base = BaseAt(L, 3, object->fPlatform);
    const std::shared_ptr<Vun_iOSWebViewContainer> container = object->fContainer;
    container->LoadRequest(HostWebView::Resolve(lua_tostring(L, 2), base));
    return 0;
}

int IPhoneWebViewObject::Load(lua_State* L) {
    IPhoneWebViewObject* object = Target(L);
    if (!object || lua_type(L, 2) != LUA_TSTRING) {
        return 0;
    }
    const std::string base = BaseAt(L, 3, object->fPlatform);
    const std::shared_ptr<Vun_iOSWebViewContainer> container = object->fContainer;
    container->LoadHtmlString(lua_tostring(L, 2), base);
    return 0;
}

int IPhoneWebViewObject::Stop(lua_State* L) {
    if (IPhoneWebViewObject* object = Target(L)) {
        const std::shared_ptr<Vun_iOSWebViewContainer> container = object->fContainer;
        container->Stop();
    }
    return 0;
}

int IPhoneWebViewObject::Back(lua_State* L) {
    IPhoneWebViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    const std::shared_ptr<Vun_iOSWebViewContainer> container = object->fContainer;
    // Passes on the view's own answer. On a wrong target nothing is returned, which Lua sees as
    // nil rather than false.
    lua_pushboolean(L, container->GoBack());
    return 1;
}

int IPhoneWebViewObject::Forward(lua_State* L) {
    IPhoneWebViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    const std::shared_ptr<Vun_iOSWebViewContainer> container = object->fContainer;
    lua_pushboolean(L, container->GoForward());
    return 1;
}

int IPhoneWebViewObject::Reload(lua_State* L) {
    if (IPhoneWebViewObject* object = Target(L)) {
        const std::shared_ptr<Vun_iOSWebViewContainer> container = object->fContainer;
        container->Reload();
    }
    return 0;
}

// Ignores its arguments. The key still yields a function, so a script that calls it gets no error.
int IPhoneWebViewObject::Resize(lua_State*) {
    return 0;
}

int IPhoneWebViewObject::DeleteCookies(lua_State*) {
    // A static call that uses no object, which is why the target is not checked as in the other
    // methods.
    HostWebView::DeleteCookies();
    return 0;
}

int IPhoneWebViewObject::ValueForKey(lua_State* L, const char* key) const {
    if (!fContainer || !key) {
        return 0;
    }
    // The functions carry no object of their own; each finds it again from its first argument, so
    // scripts must call them with a colon or pass the object.
    static const struct {
        const char* name;
        lua_CFunction function;
    } kMethods[] = {{"request", Request}, {"load", Load},     {"stop", Stop},     {"back", Back},
                    {"forward", Forward}, {"reload", Reload}, {"resize", Resize}, {"deleteCookies", DeleteCookies}};
    for (const auto& method : kMethods) {
        if (IsKey(key, method.name)) {
            lua_pushcfunction(L, method.function);
            return 1;
        }
    }
    if (IsKey(key, "bounces")) {
        lua_pushboolean(L, fContainer->fBounces);
        return 1;
    }
    if (IsKey(key, "canGoBack")) {
        lua_pushboolean(L, fContainer->CanGoBack());
        return 1;
    }
    if (IsKey(key, "canGoForward")) {
        lua_pushboolean(L, fContainer->CanGoForward());
        return 1;
    }
    if (IsKey(key, "hasBackground")) {
        lua_pushboolean(L, fContainer->IsOpaque());
        return 1;
    }
    return IPhoneNativeDisplayObject::ValueForKey(L, key);
}

bool IPhoneWebViewObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (!fContainer || !key) {
        return false;
    }
    // Methods cannot be replaced; the write is taken and ignored.
    for (const char* name : {"request", "stop", "back", "forward", "reload", "resize"}) {
        if (IsKey(key, name)) {
            return true;
        }
    }
    if (IsKey(key, "bounces")) {
        fContainer->fBounces = lua_toboolean(L, valueIndex) != 0;
        return true;
    }
    if (IsKey(key, "hasBackground")) {
        // In Lua only nil and false are false, so 0 switches the background on.
        const bool opaque = lua_toboolean(L, valueIndex) != 0;
        fContainer->SetBackgroundColor(opaque ? HostColor{1.0f, 1.0f, 1.0f, 1.0f} : HostColor{0.0f, 0.0f, 0.0f, 0.0f});
        fContainer->SetOpaque(opaque);
        return true;
    }
    return IPhoneNativeDisplayObject::SetValueForKey(L, key, valueIndex);
}

// ----------------------------------------------------------------------------
// Web popup

IPhoneWebPopup::IPhoneWebPopup(const MIPhoneNativePlatform& platform) : fPlatform(platform) {}

IPhoneWebPopup::~IPhoneWebPopup() {
    // The delayed step queued by Close captures this, so it must be cancelled under the same key
    // before the popup goes away; otherwise it would run on a destroyed object.
    fPlatform.GetHost().GetRunLoop().CancelPerformRequests(this);
    FinishClose();
}

// Creates the view on first use, with an empty frame that OpenWithRequest sets later. The
// background lives only in this view: a value set before Show is kept for it, but once FinishClose
// has dropped the view the next one starts afresh.
HostWebView& IPhoneWebPopup::WebView() {
    if (!fWebView) {
        IPhoneWebViewObject::PrepareBrowser(fPlatform);
        fWebView = std::make_shared<HostWebView>(fPlatform.GetHost().GetRunLoop(), 0.0f, 0.0f, 0.0f, 0.0f);
        fWebView->SetDelegate(this);
        fWebView->SetAllowedFolders(IPhoneWebViewObject::GameFolders(fPlatform));
    }
    return *fWebView;
}

int IPhoneWebPopup::ValueForKey(lua_State* L, const char* key) const {
    if (key && IsKey(key, "hasBackground")) {
        // Does not call WebView(), so reading the key never creates a view; without one the answer
        // is false.
        lua_pushboolean(L, fWebView && fWebView->HasBackgroundColor() &&
                               fWebView->GetBackgroundColor().a > DisplayObject::kEpsilon);
        return 1;
    }
    return 0;
}

bool IPhoneWebPopup::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    HostWebView& view = WebView();
    if (!key) {
        return false;
    }
    if (IsKey(key, "hasBackground")) {
        const bool opaque = lua_toboolean(L, valueIndex) != 0;
        view.SetBackgroundColor(opaque ? HostColor{1.0f, 1.0f, 1.0f, 1.0f} : HostColor{0.0f, 0.0f, 0.0f, 0.0f});
        view.SetOpaque(opaque);
        return true;
    }
    if (IsKey(key, "baseUrl")) {
        if (lua_type(L, valueIndex) == LUA_TSTRING) {
            fBaseUrl = lua_tostring(L, valueIndex);
            fHasBaseUrl = true;
        } else {
            const int kind = LuaLibSystem::ToDirectory(L, valueIndex, -1);
            // A value that is neither a string nor a known directory leaves the earlier base in
            // place, yet the key still counts as handled.
            if (kind >= 0) {
                fBaseDirectory = kind;
            }
        }
        return true;
    }
    return false;
}

void IPhoneWebPopup::Show(const MPlatform&, const char* url) {
    std::string reason;
    if (!HostWebView::IsAvailable(&reason)) {
        Vun_LogPrintf("WARNING: native.showWebPopup() is not available: %s\n", reason.c_str());
        return;
    }
    std::string base;
    // A directory wins over a URL string when both have been set. If its path is empty the base is
    // empty too, with no fallback to the string.
    if (fBaseDirectory >= 0) {
        const std::string path = DirectoryPath(fPlatform, fBaseDirectory);
        base = path.empty() ? std::string() : HostWebView::FileURL(path.back() == '/' ? path : path + "/");
    } else if (fHasBaseUrl) {
        base = fBaseUrl;
    }
    OpenWithRequest(HostWebView::Resolve(url ? url : "", base));
}

void IPhoneWebPopup::OpenWithRequest(const std::string& url) {
    HostWebView& view = WebView();
    // Set before the load starts, because WebViewShouldNavigate lets this exact URL through
    // without asking ShouldLoadUrl.
    fLoadingURL = url;
    fIsLoading = true;
    view.LoadURL(url);
    // An open popup only changes its page; its frame and place in the window stay as they are.
    if (fIsOpen) {
        return;
    }
    fIsOpen = true;
    HostGLView& root = fPlatform.GetView();
    Rect bounds;
    if (auto* kestroView = dynamic_cast<MKestroRuntimeView*>(&root); kestroView && kestroView->GetRuntime()) {
        GetScreenBounds(kestroView->GetRuntime()->GetDisplay(), bounds);
    }
    // Bounds stay empty when the root is not a runtime view or has no runtime yet; the popup then
    // covers the whole root view. Otherwise edges become a size: xMin 10 and xMax 330 give a width
    // of 320.
    if (bounds.IsEmpty()) {
        view.SetFrame(0.0f, 0.0f, root.GetBoundsWidth(), root.GetBoundsHeight());
    } else {
        view.SetFrame(bounds.xMin, bounds.yMin, bounds.xMax - bounds.xMin, bounds.yMax - bounds.yMin);
    }
    view.SetAlpha(1.0f);
    view.SetHidden(false);
    root.AddSubview(fWebView.get());
}

// Returns whether it was open, so a second call gives false and queues nothing. The view itself
// outlives this call, which lets the delegate callbacks below close the popup while the view is
// still calling them.
bool IPhoneWebPopup::Close() {
    const bool wasOpen = fIsOpen;
    if (fWebView) {
        fWebView->Stop();
    }
    fIsLoading = false;
    if (fIsOpen) {
        fIsOpen = false;
        fLoadingURL.clear();
        // The popup fades out over 0.3 s, then leaves the screen unless it
        // opened again meanwhile.
        fPlatform.GetHost().GetRunLoop().PerformAfterDelay(this, 0.3, [this] {
            // If the popup closes at 0 s and opens again at 0.1 s, this runs at 0.3 s, finds it
            // open and leaves the reused view alone.
            if (!fIsOpen) {
                FinishClose();
            }
        });
    }
    return wasOpen;
}

void IPhoneWebPopup::FinishClose() {
    if (fWebView) {
        // The root was given a raw pointer, so the view is taken out of it before this hold is
        // dropped.
        fWebView->RemoveFromSuperview();
        fWebView->SetAlpha(1.0f);
        fWebView.reset();
    }
}

bool IPhoneWebPopup::WebViewShouldNavigate(HostWebView&, const std::string& url, int) {
    if (url == fLoadingURL) {
        return true;
    }
    if (!ShouldLoadUrl(url.c_str())) {
        // The listener is dropped before closing, so it hears nothing more from this popup after
        // refusing a URL.
        SetListener(nullptr);
        Close();
        return false;
    }
    return true;
}

void IPhoneWebPopup::WebViewDidFinishLoad(HostWebView&) {
    fIsLoading = false;
}

void IPhoneWebPopup::WebViewDidFailLoad(HostWebView&, const std::string& url, const std::string& message, int code) {
    fIsLoading = false;
    // A false answer closes the popup; otherwise it stays open after the failure, and the listener
    // is kept either way.
    if (!DidFailLoadUrl(url.c_str(), message.c_str(), code)) {
        Close();
    }
}

} // namespace Vun
