// A web view over the GL view, without an HTML engine: it keeps the
// navigation state (the page's URL and title, the back and forward list,
// loading) and loads pages itself: http and https through libcurl (TLS
// checked against the system's certificate store), file URLs from disk and
// HTML text from memory. It paints a panel with the page's title and URL;
// pages are not rendered.
//
// Only http, https and file URLs load, and file URLs only inside the
// folders the owner allows; anything else fails as an unsupported URL.
// Loads run on a thread each and report on the main queue; a load replaced
// or stopped reports nothing.
#pragma once

#include "Vun_HostNativeView.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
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

class HostWebView : public HostNativeView {
public:
    HostWebView(HostRunLoop& runLoop, float x, float y, float width, float height);
    // Stops every load and waits for its thread.
    ~HostWebView() override;

    void SetDelegate(MHostWebViewDelegate* delegate) { fDelegate = delegate; }
    // Folders whose files file URLs may load (none: no file loads).
    void SetAllowedFolders(std::vector<std::string> folders) { fAllowedFolders = std::move(folders); }

    // A navigation the program asks for ("other").
    void LoadURL(const std::string& url) { Navigate(url, kHostNavigationOther); }
    // A navigation of any type, as a page's link or form would start it.
    void Navigate(const std::string& url, int navigationType);
    // Shows the HTML text as the page; baseURL is the page's URL.
    void LoadHTML(const std::string& html, const std::string& baseURL);
    void Stop();
    void Reload();
    bool CanGoBack() const { return fIndex > 0; }
    bool CanGoForward() const { return fIndex >= 0 && fIndex + 1 < static_cast<int>(fHistory.size()); }
    bool GoBack();
    bool GoForward();

    // The page shown (empty before the first load).
    const std::string& GetURL() const { return fURL; }
    const std::string& GetTitle() const { return fTitle; }
    const std::string& GetContent() const { return fContent; }
    // The URL being loaded; empty when nothing loads.
    const std::string& GetLoadingURL() const { return fLoadingURL; }
    bool IsLoading() const { return !fLoadingURL.empty(); }

    bool IsOpaque() const { return fOpaque; }
    void SetOpaque(bool opaque);
    bool fBounces = true;

    void Paint(cairo_t* cr, float scale) const override;

    // Whether url may load, with the error when not.
    bool CheckURL(const std::string& url, int& code, std::string& message) const;
    // url against base (absolute URLs stand alone).
    static std::string Resolve(const std::string& url, const std::string& base);
    // The file URL of a local path.
    static std::string FileURL(const std::string& path);
    // The text of the page's title element ("" without one).
    static std::string TitleOf(const std::string& html);

    // What a load found (filled off the main thread).
    struct Result;

private:
    void Start(const std::string& url, int navigationType, int redirects);
    void Finish(const Result& result);
    void Commit(const std::string& url, const std::string& content, int navigationType);
    void Fail(const std::string& url, const std::string& message, int code);
    void JoinFinished(bool all);

    HostRunLoop& fRunLoop;
    MHostWebViewDelegate* fDelegate = nullptr;
    std::vector<std::string> fAllowedFolders;
    std::string fURL;
    std::string fTitle;
    std::string fContent;
    std::string fLoadingURL;
    int fLoadingType = kHostNavigationOther;
    std::vector<std::string> fHistory;
    int fIndex = -1;
    bool fOpaque = true;
    // Grows with each load started; a result of an older one is dropped.
    uint64_t fGeneration = 0;
    std::shared_ptr<std::atomic<bool>> fCancel;
    // Cut off when the view goes, so that late results find nothing.
    std::shared_ptr<HostWebView*> fSelf;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> fWorkers;
};

} // namespace Vun
