// A web view over the GL view, drawn by WebKit (WPE) in the web module
// (libkestro_web.so, opened when the first view is made): every view of the
// process shares one browser (its own thread running GLib's default main
// context, one web context whose cookies and caches live in the folder
// given to SetDataFolder, and WebKit's web and network processes). Pages
// render offscreen into shared memory, with or without a display; the
// view paints the last frame, and a grey overlay with a spinner while a
// page loads. Pointer, wheel, keys and typed text go to the page.
//
// Every navigation (the program's, a link's, a form's or a script's) asks
// the delegate first. Only http, https and file URLs load, and file URLs
// only inside the folders the owner allows; anything else fails as an
// unsupported URL. HTTPS is checked against the system's certificates.
// What a page of files loads inside it (scripts, stylesheets, images,
// frames) comes only from under the allowed folder that holds the page: a
// module in WebKit's page processes stops the rest. Without that module
// no file loads.
// Results come on the main queue; a load replaced or stopped reports
// nothing. While pages load, a host on a virtual clock waits for them
// before each frame (HostBackgroundWork), so that a result arrives at the
// frame after the one that asked for it; a page still loading after 30 s
// is not waited for again, until a load ends or another page is asked for.
#pragma once

#include "Vun_HostNativeView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

class HostRunLoop;
class HostWebView;

enum HostNavigationType {
    kHostNavigationLink = 0,
    kHostNavigationForm = 1,
    kHostNavigationHistory = 2,
    kHostNavigationReload = 3,
    kHostNavigationFormResubmit = 4,
    kHostNavigationOther = 5,
};

// Error codes of failed loads (the system's URL error codes).
enum HostWebError {
    kHostWebErrorUnknown = -1,
    kHostWebErrorTimedOut = -1001,
    kHostWebErrorUnsupportedURL = -1002,
    kHostWebErrorCannotFindHost = -1003,
    kHostWebErrorCannotConnectToHost = -1004,
    kHostWebErrorFileDoesNotExist = -1100,
    kHostWebErrorFileIsDirectory = -1101,
    kHostWebErrorNoPermissionsToReadFile = -1102,
    kHostWebErrorServerCertificateUntrusted = -1202,
};

class MHostWebViewDelegate {
public:
    virtual ~MHostWebViewDelegate() = default;
    // Before each navigation: false cancels it.
    virtual bool WebViewShouldNavigate(HostWebView& view, const std::string& url, int navigationType) = 0;
    virtual void WebViewDidStartLoad(HostWebView& view) {}
    virtual void WebViewDidFinishLoad(HostWebView& view) = 0;
    virtual void WebViewDidFailLoad(HostWebView& view, const std::string& url, const std::string& message,
                                    int code) = 0;
};

// A view's page as the web module keeps it. Commands go to the browser's
// thread (the host's frames wait for them); what becomes of them comes back
// to the view's Page* calls on the main thread, until the link goes (with
// the view), which closes the page.
class HostWebPageLink {
public:
    virtual ~HostWebPageLink() = default;
    virtual void Load(const std::string& url) = 0;
    virtual void LoadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void Stop() = 0;
    virtual void Reload(const std::string& url) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void RunScript(const std::string& script) = 0;
    virtual void CutNextConnection() = 0;
    virtual void SetOpaque(bool opaque) = 0;
    // The answer to PageAsks: use is the URL to load, empty to refuse.
    virtual void Decide(uint64_t decision, const std::string& use) = 0;
    // In the page's pixels; pressed while the finger is down.
    virtual void Touch(bool moved, int x, int y, bool pressed) = 0;
    virtual void Scroll(int x, int y, double dx, double dy) = 0;
    // A HID usage of a key that edits or moves (others are ignored).
    virtual void Key(int usage, bool down) = 0;
    virtual void Text(const std::string& text) = 0;
    virtual void Resize(int width, int height, float scale) = 0;
    // The page's last frame, scaled to width x height.
    virtual void PaintFrame(cairo_t* cr, double width, double height) const = 0;
};

// What the web module's entry point (kestro_web_module) returns.
struct HostWebModule {
    std::unique_ptr<HostWebPageLink> (*openPage)(HostWebView& view, HostRunLoop& runLoop, int width, int height);
    void (*deleteCookies)();
    void (*shutDown)();
};

class HostWebView : public HostNativeView {
public:
    // Without the web module (see IsAvailable) the view shows nothing and
    // loads nothing.
    HostWebView(HostRunLoop& runLoop, float x, float y, float width, float height);
    // Closes the page (the browser goes on for the other views).
    ~HostWebView() override;

    // Opens the web module, the first time; false (with the reason) when it
    // cannot be opened.
    static bool IsAvailable(std::string* reason = nullptr);

    void SetDelegate(MHostWebViewDelegate* delegate) { fDelegate = delegate; }
    // Folders whose files file URLs may load (none: no file loads). What a
    // file page loads inside it comes only from under the one of these
    // folders that holds the page.
    void SetAllowedFolders(std::vector<std::string> folders);
    // Makes the folders known to page processes that start from now on (a
    // view's SetAllowedFolders does too): the program tells them before
    // its first view, as their processes may start with it.
    static void AddFileFolders(const std::vector<std::string>& folders);
    // Where the browser keeps its cookies and caches; takes effect when the
    // first view of the process starts the browser.
    static void SetDataFolder(const std::string& folder);
    // Turns the accessibility bridge off for the browser and its processes
    // (they read it from the environment), where the environment does not
    // name a bus: without one, looking for it only prints GLib's complaint.
    // Changing the environment is safe only while the process has a single
    // thread: a program calls this first thing.
    static void PrepareEnvironment();

    // A navigation the program asks for ("other").
    void LoadURL(const std::string& url) { Navigate(url, kHostNavigationOther); }
    // A navigation of any type, as a page's link or form would start it.
    void Navigate(const std::string& url, int navigationType);
    // Shows the HTML text as the page; baseURL is the page's URL.
    void LoadHTML(const std::string& html, const std::string& baseURL);
    void Stop();
    void Reload();
    bool CanGoBack() const { return fCanGoBack; }
    bool CanGoForward() const { return fCanGoForward; }
    bool GoBack();
    bool GoForward();
    // Runs JavaScript in the page (its result is dropped).
    void RunScript(const std::string& script);
    // Deletes every cookie of the browser.
    static void DeleteCookies();
    // Ends the browser, when a view started it: its thread stops for good
    // and WebKit's processes are ended and gone when this returns (within
    // seconds), so that its folders can be removed without their being
    // written again. Views made afterwards show nothing.
    static void ShutDown();

    // The web module's view of the folders above.
    static std::vector<std::string> FileFolders();
    static std::string DataFolder();
    // Whether the page processes load the module that keeps a file page to
    // its folder (the browser says when it starts); without it no file loads.
    static bool FilesConfined();
    static void SetFilesConfined(bool confined);

    // The page shown (empty before the first load).
    const std::string& GetURL() const { return fURL; }
    const std::string& GetTitle() const { return fTitle; }
    // The URL being loaded; empty when nothing loads.
    const std::string& GetLoadingURL() const { return fLoadingURL; }
    bool IsLoading() const { return !fLoadingURL.empty(); }

    bool IsOpaque() const { return fOpaque; }
    void SetOpaque(bool opaque);
    bool fBounces = true;

    void Paint(cairo_t* cr, float scale) const override;
    bool CanBecomeFirstResponder() const override { return true; }
    void TrackTouch(const HostTouch& touch, float x, float y) override;
    bool TakeScroll(float x, float y, float scrollX, float scrollY) override;
    bool TakeKey(int keyCode, bool down) override;
    bool TakeText(const std::string& text) override;

    // Tests: WebKit's network layer fails the next load the program asks
    // for as cancelled under it, as it rarely does when the load takes over
    // a connection WebKit opened ahead of it and had given up already.
    void CutNextConnectionForTesting();

    // Whether url may load, with the error when not.
    bool CheckURL(const std::string& url, int& code, std::string& message) const;
    // url against base (absolute URLs stand alone).
    static std::string Resolve(const std::string& url, const std::string& base);
    // The file URL of a local path.
    static std::string FileURL(const std::string& path);
    // The text of the page's title element ("" without one).
    static std::string TitleOf(const std::string& html);

    // Told by the browser's thread (main thread).
    void PageAsks(uint64_t decision, const std::string& url, int navigationType);
    void PageCommitted(const std::string& url);
    void PageFinished(const std::string& url);
    void PageFailed(const std::string& url, const std::string& message, int code);
    void PageState(const std::string& title, bool canGoBack, bool canGoForward);
    void PagePainted() { Changed(); }

private:
    void Fail(const std::string& url, const std::string& message, int code);

    HostRunLoop& fRunLoop;
    MHostWebViewDelegate* fDelegate = nullptr;
    std::vector<std::string> fAllowedFolders;
    std::string fURL;
    std::string fTitle;
    std::string fLoadingURL;
    bool fCanGoBack = false;
    bool fCanGoForward = false;
    bool fOpaque = true;
    // The page's size last asked for, in pixels, and its scale.
    mutable int fPageWidth = 0;
    mutable int fPageHeight = 0;
    mutable float fPageScale = 0.0f;
    // Cut when the view goes, for what was posted to it.
    std::shared_ptr<HostWebView*> fSelf;
    // Null without the web module.
    std::unique_ptr<HostWebPageLink> fPage;
};

} // namespace Vun
