/*
 * Shows web pages by steering a page object that comes from a separately opened module, and
 * decides which URLs that page may load. A load started here asks the delegate, is recorded in
 * fLoadingURL and is passed to the page; the page reports back through PageAsks, PageCommitted,
 * PageFinished and PageFailed. An empty fLoadingURL means that no load is pending, which is how
 * late reports are told from current ones. Without the module fPage stays null, and the methods
 * still keep the view's own state. The folder lists and the data folder are shared by all views
 * under one mutex, while each view has its own allowed folders.
 */
#include "Vun_HostWebView.h"

#include "Vun_HostModule.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Vun {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values. The length
// stays the same, which TitleOf relies on.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The scheme in lower case; "" when the text has none.
std::string SchemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return std::string();
    }
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) {
            return std::string();
        }
    }
    return Lower(url.substr(0, colon));
}

std::string WithoutFragment(const std::string& url) {
    return url.substr(0, url.find('#'));
}

// "a%20b" becomes "a b". A '%' without two hex digits after it is kept as it stands, and '+' isn't
// turned into a space.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The local path of a file URL ("" when it names another machine).
std::string PathOfFileURL(const std::string& url) {
    // Callers must have checked that the scheme is "file", since five characters are cut without a
    // look.
    std::string rest = url.substr(5); // after "file:"
    // Query and fragment are cut before decoding, so a "%23" in a file name becomes '#' without
    // ending the path. A mark that isn't found gives npos, the largest value, so min still picks
    // the other one.
    rest = rest.substr(0, std::min(rest.find('#'), rest.find('?')));
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && Lower(host) != "localhost") {
            return std::string();
        }
        rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    return PercentDecode(rest);
}

// Resolves links and dot segments to the true location. The path must exist, otherwise the result
// is "".
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) {
        return false;
    }
    // The closing slash keeps "/data/webextra" from counting as inside "/data/web". The comparison
    // is of text alone, so both sides should be real paths.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

namespace {

std::mutex sFolderMutex;
std::string sDataFolder;
// The real paths of the folders file pages may come from, for the page
// processes' module.
std::vector<std::string> sFileFolders;
std::atomic<bool> sFilesConfined{false};

// Sizes in pixels are kept within this.
constexpr int kMaximumSide = 8192;

constexpr char kWebModuleFile[] = "libkestro_web.so";

// The cast relies on the module's symbol being a HostWebModule. Null means that the module
// couldn't be opened, with the reason in the string when one is given.
const HostWebModule* WebModule(std::string* reason = nullptr) {
    return static_cast<const HostWebModule*>(HostModule::Open(kWebModuleFile, "kestro_web_module", reason));
}

} // namespace

bool HostWebView::IsAvailable(std::string* reason) {
    return WebModule(reason) != nullptr;
}

std::vector<std::string> HostWebView::FileFolders() {
    // The list is copied under the lock, so the caller can walk it while other views add folders.
    std::lock_guard<std::mutex> lock(sFolderMutex);
    return sFileFolders;
}

std::string HostWebView::DataFolder() {
    std::lock_guard<std::mutex> lock(sFolderMutex);
    return sDataFolder;
}

bool HostWebView::FilesConfined() {
    return sFilesConfined;
}

void HostWebView::SetFilesConfined(bool confined) {
    // While this is false, CheckURL refuses file URLs whatever the allowed folders are.
    sFilesConfined = confined;
}

void HostWebView::PrepareEnvironment() {
    // Set already, each is left alone (nothing is written).
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 0);
}

void HostWebView::SetAllowedFolders(std::vector<std::string> folders) {
    // The shared list is extended before the move empties folders. It only grows: replacing a
    // view's allowed folders doesn't take the old ones out of it.
    AddFileFolders(folders);
    fAllowedFolders = std::move(folders);
}

void HostWebView::AddFileFolders(const std::vector<std::string>& folders) {
    std::lock_guard<std::mutex> lock(sFolderMutex);
    for (const std::string& folder : folders) {
        const std::string real = RealPath(folder);
        // A folder that doesn't exist resolves to "" and is dropped; two paths that lead to the
        // same folder are kept once.
        if (!real.empty() && std::find(sFileFolders.begin(), sFileFolders.end(), real) == sFileFolders.end()) {
            sFileFolders.push_back(real);
        }
    }
}

void HostWebView::SetDataFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(sFolderMutex);
    // The first non-empty folder stays for the whole process; later calls have no effect.
    if (sDataFolder.empty()) {
        sDataFolder = folder;
    }
}

// fSelf is a shared holder of the view's address. Posted tasks keep a weak pointer to it, so they
// can tell whether the view is still there.
HostWebView::HostWebView(HostRunLoop& runLoop, float x, float y, float width, float height)
    : HostNativeView(x, y, width, height), fRunLoop(runLoop), fSelf(std::make_shared<HostWebView*>(this)) {
    SetBackgroundColor(HostColor{1.0f, 1.0f, 1.0f, 1.0f});
    // A size of 0 becomes 1, so the page is opened with at least one pixel on each side. Scale 1
    // holds until the first Paint brings the real one.
    fPageWidth = std::clamp(static_cast<int>(std::lround(width)), 1, kMaximumSide);
    fPageHeight = std::clamp(static_cast<int>(std::lround(height)), 1, kMaximumSide);
    fPageScale = 1.0f;
    if (const HostWebModule* module = WebModule()) {
        fPage = module->openPage(*this, runLoop, fPageWidth, fPageHeight);
    }
}

HostWebView::~HostWebView() {
    // The page was given a reference to this view, so it goes first, while the view's members
    // still exist.
    fPage.reset();
    *fSelf = nullptr;
}

void HostWebView::Navigate(const std::string& url, int navigationType) {
    // Holds the view until this method returns, as the delegate may drop the last reference from
    // inside its calls. The pointer is empty when no shared_ptr owns the view, and then the caller
    // must keep it alive.
    std::shared_ptr<HostNativeView> keep = weak_from_this().lock();
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, navigationType)) {
        return;
    }
    int code = 0;
    std::string message;
    if (!CheckURL(url, code, message)) {
        // A refused URL counts as loading until the posted task runs, so the delegate hears of the
        // failure after Navigate has returned and not from within it.
        fLoadingURL = url;
        Changed();
        std::weak_ptr<HostWebView*> weak = fSelf;
        fRunLoop.Post([weak, url, message, code] {
            auto view = weak.lock();
            if (view && *view && (*view)->fLoadingURL == url) {
                (*view)->Fail(url, message, code);
            }
        });
        return;
    }
    // Recorded before the page starts, because PageFinished ignores a load that isn't recorded.
    fLoadingURL = url;
    Changed();
    if (fDelegate) {
        fDelegate->WebViewDidStartLoad(*this);
    }
    if (fPage) {
        fPage->Load(url);
    }
}

void HostWebView::LoadHTML(const std::string& html, const std::string& baseURL) {
    const std::string url = baseURL.empty() ? std::string("about:blank") : baseURL;
    // The delegate may let the view go while it answers.
    std::shared_ptr<HostNativeView> keep = weak_from_this().lock();
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, kHostNavigationOther)) {
        return;
    }
    fLoadingURL = url;
    Changed();
    if (fPage) {
        fPage->LoadHTML(html, url);
    }
}

void HostWebView::Stop() {
    // With the record cleared first, a PageFinished that still arrives isn't passed to the
    // delegate, and a failure posted by Navigate is dropped.
    if (!fLoadingURL.empty()) {
        fLoadingURL.clear();
        Changed();
    }
    if (fPage) {
        fPage->Stop();
    }
}

void HostWebView::Reload() {
    // fURL is set when a page commits or finishes, so before that there is nothing to reload.
    if (fURL.empty()) {
        return;
    }
    const std::string url = fURL;
    std::shared_ptr<HostNativeView> keep = weak_from_this().lock();
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, kHostNavigationReload)) {
        return;
    }
    fLoadingURL = url;
    Changed();
    if (fPage) {
        fPage->Reload(url);
    }
}

bool HostWebView::GoBack() {
    // The answer tells whether the history allowed the step, not whether the page was loaded.
    if (!CanGoBack()) {
        return false;
    }
    if (fPage) {
        fPage->GoBack();
    }
    return true;
}

bool HostWebView::GoForward() {
    if (!CanGoForward()) {
        return false;
    }
    if (fPage) {
        fPage->GoForward();
    }
    return true;
}

void HostWebView::RunScript(const std::string& script) {
    if (fPage) {
        fPage->RunScript(script);
    }
}

void HostWebView::CutNextConnectionForTesting() {
    if (fPage) {
        fPage->CutNextConnection();
    }
}

void HostWebView::ShutDown() {
    // A module not opened yet has started no browser.
    if (HostModule::IsOpen(kWebModuleFile)) {
        WebModule()->shutDown();
    }
}

void HostWebView::DeleteCookies() {
    // The cookies of earlier runs are kept by the browser's storage: it is
    // started to delete them.
    if (const HostWebModule* module = WebModule()) {
        module->deleteCookies();
    }
}

void HostWebView::SetOpaque(bool opaque) {
    fOpaque = opaque;
    Changed();
    if (fPage) {
        fPage->SetOpaque(opaque);
    }
}

void HostWebView::PageAsks(uint64_t decision, const std::string& url, int navigationType) {
    // The delegate may let the view go while it answers.
    std::shared_ptr<HostNativeView> keep = weak_from_this().lock();
    bool allow = true;
    int code = 0;
    std::string message;
    // A refusal by the delegate is silent, as it already knows; a URL refused by CheckURL is
    // reported to it through Fail.
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, navigationType)) {
        allow = false;
    } else if (!CheckURL(url, code, message)) {
        allow = false;
        Fail(url, message, code);
    } else {
        fLoadingURL = url;
        Changed();
    }
    if (fPage) {
        // An empty string tells the page no, and the URL itself tells it to go on. Refusals are
        // answered as well, so the decision isn't left open.
        fPage->Decide(decision, !allow ? std::string() : url.empty() ? std::string("about:blank") : url);
    }
}

void HostWebView::PageCommitted(const std::string& url) {
    fURL = url;
    Changed();
}

void HostWebView::PageFinished(const std::string& url) {
    fURL = url;
    // The load was already ended by Stop or Fail, so the delegate isn't told of a finish; the
    // address is still updated.
    if (fLoadingURL.empty()) {
        return;
    }
    // Cleared before the delegate is called: a load it starts from the callback sets fLoadingURL
    // again, and clearing afterwards would lose it.
    fLoadingURL.clear();
    Changed();
    if (fDelegate) {
        fDelegate->WebViewDidFinishLoad(*this);
    }
}

void HostWebView::PageFailed(const std::string& url, const std::string& message, int code) {
    Fail(url, message, code);
}

void HostWebView::PageState(const std::string& title, bool canGoBack, bool canGoForward) {
    fTitle = title;
    fCanGoBack = canGoBack;
    fCanGoForward = canGoForward;
}

void HostWebView::Fail(const std::string& url, const std::string& message, int code) {
    fLoadingURL.clear();
    Changed();
    // The delegate may let the view go here, so nothing follows the call. A caller that goes on
    // using the view must hold it, as PageAsks does.
    if (fDelegate) {
        fDelegate->WebViewDidFailLoad(*this, url, message, code);
    }
}

// ----------------------------------------------------------------------------
// URLs

bool HostWebView::CheckURL(const std::string& url, int& code, std::string& message) const {
    // Web addresses pass at once, and other schemes except "file" are refused. A file must then
    // lie in one of this view's allowed folders and be a regular file. code and message are
    // written only when the answer is false.
    const std::string scheme = SchemeOf(url);
    if (scheme == "http" || scheme == "https") {
        return true;
    }
    if (scheme != "file") {
        code = kHostWebErrorUnsupportedURL;
        message = "unsupported URL";
        return false;
    }
    if (!sFilesConfined) {
        code = kHostWebErrorNoPermissionsToReadFile;
        message = "You do not have permission to access the requested resource.";
        return false;
    }
    const std::string path = PathOfFileURL(url);
    // An empty path, as for a file on another machine, matches no folder and ends in the
    // permission error at the bottom.
    std::string real = path.empty() ? std::string() : RealPath(path);
    const bool exists = !real.empty();
    if (!exists && !path.empty()) {
        // A missing file: where it would be decides between not found and
        // not allowed.
        const size_t slash = path.find_last_of('/');
        // realpath fails for a missing file, so its folder is resolved and the name added back:
        // "/data/web/none.html" is judged by the real path of "/data/web". Outside the allowed
        // folders, missing and existing files get the same permission error.
        const std::string folder = RealPath(slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash));
        real = folder.empty() ? std::string() : folder + "/" + path.substr(slash + 1);
    }
    for (const std::string& allowed : fAllowedFolders) {
        // Both sides are resolved, so a link inside an allowed folder that points elsewhere is
        // refused. An allowed folder that doesn't exist resolves to "" and matches nothing.
        if (IsInside(real, RealPath(allowed))) {
            if (!exists) {
                code = kHostWebErrorFileDoesNotExist;
                message = "The requested URL was not found on this server.";
                return false;
            }
            // Only a regular file is a page: a folder, a device or a pipe
            // has nothing to show (or never ends).
            struct stat status;
            // The file may have gone since its path was resolved, so this failure is also reported
            // as not found.
            if (::stat(real.c_str(), &status) != 0) {
                code = kHostWebErrorFileDoesNotExist;
                message = "The requested URL was not found on this server.";
                return false;
            }
            if (S_ISDIR(status.st_mode)) {
                code = kHostWebErrorFileIsDirectory;
                message = "The requested URL is a folder.";
                return false;
            }
            if (!S_ISREG(status.st_mode)) {
                code = kHostWebErrorNoPermissionsToReadFile;
                message = "You do not have permission to access the requested resource.";
                return false;
            }
            return true;
        }
    }
    code = kHostWebErrorNoPermissionsToReadFile;
    message = "You do not have permission to access the requested resource.";
    return false;
}

std::string HostWebView::Resolve(const std::string& url, const std::string& base) {
    if (!SchemeOf(url).empty() || base.empty()) {
        return url;
    }
    const std::string scheme = SchemeOf(base);
    // This form names its own host and takes just the scheme from the base.
    if (url.compare(0, 2, "//") == 0) {
        return scheme + ":" + url;
    }
    if (url.empty()) {
        return WithoutFragment(base);
    }
    if (url[0] == '#') {
        return WithoutFragment(base) + url;
    }
    const std::string clean = base.substr(0, std::min(base.find('#'), base.find('?')));
    if (url[0] == '?') {
        return clean + url;
    }
    // The origin: scheme://authority (no authority for a bare file: URL).
    const size_t authority = clean.find("//");
    size_t pathStart = std::string::npos;
    if (authority != std::string::npos) {
        pathStart = clean.find('/', authority + 2);
    } else {
        // For "file:/a/b" the origin is "file:" and the path "/a/b".
        pathStart = clean.find(':') + 1;
    }
    const std::string origin = pathStart == std::string::npos ? clean : clean.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : clean.substr(pathStart);
    if (url[0] == '/') {
        path = url;
    } else {
        // The last name of the base path is replaced: "/a/b" and "c" give "/a/c".
        path = path.substr(0, path.find_last_of('/') + 1) + url;
    }
    // Dot segments.
    std::vector<std::string> segments;
    size_t start = 0;
    // The test includes the end position, so a path ending in '/' yields a last empty segment and
    // keeps its slash.
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool last = end == std::string::npos;
        if (segment == "..") {
            // The first segment is the empty text before the leading slash and must stay, so
            // "/../x" becomes "/x" and can't climb above the root.
            if (segments.size() > 1) {
                segments.pop_back();
            }
            // A closing ".." names a folder, and the empty segment gives it a slash: "/a/b/.."
            // becomes "/a/".
            if (last) {
                segments.push_back("");
            }
        } else if (segment == ".") {
            if (last) {
                segments.push_back("");
            }
        } else {
            segments.push_back(segment);
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        joined += (i > 0 ? "/" : "") + segments[i];
    }
    if (joined.empty() || joined[0] != '/') {
        joined = "/" + joined;
    }
    return origin + joined;
}

std::string HostWebView::FileURL(const std::string& path) {
    std::string url = "file://";
    for (const char c : path) {
        switch (c) {
        case ' ': url += "%20"; break;
        case '%': url += "%25"; break;
        case '#': url += "%23"; break;
        case '?': url += "%3F"; break;
        default: url += c;
        }
    }
    return url;
}

std::string HostWebView::TitleOf(const std::string& html) {
    // The tags are searched in the lower case copy and the title is cut from the original at the
    // same positions: "<TITLE> Hi </TITLE>" gives "Hi".
    const std::string lower = Lower(html);
    const size_t open = lower.find("<title");
    if (open == std::string::npos) {
        return std::string();
    }
    // Looking for '>' separately lets the opening tag carry attributes.
    const size_t start = lower.find('>', open);
    const size_t end = start == std::string::npos ? std::string::npos : lower.find("</title", start);
    if (end == std::string::npos) {
        return std::string();
    }
    std::string title = html.substr(start + 1, end - start - 1);
    const size_t first = title.find_first_not_of(" \t\r\n");
    const size_t last = title.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : title.substr(first, last - first + 1);
}

// ----------------------------------------------------------------------------
// Input

void HostWebView::TrackTouch(const HostTouch& touch, float x, float y) {
    if (touch.fPhase == kHostTouchBegan) {
        BecomeFirstResponder();
    }
    // Converts points to the page's pixels with the scale of the last Paint: at scale 2, x 10.3
    // becomes 21.
    const float scale = fPageScale > 0.0f ? fPageScale : 1.0f;
    if (fPage) {
        // The two flags are false and true for a touch that began, true and true for one that
        // moved, and both false for the other phases, which end the press.
        fPage->Touch(touch.fPhase == kHostTouchMoved, static_cast<int>(std::lround(x * scale)),
                     static_cast<int>(std::lround(y * scale)),
                     touch.fPhase == kHostTouchBegan || touch.fPhase == kHostTouchMoved);
    }
}

bool HostWebView::TakeScroll(float x, float y, float scrollX, float scrollY) {
    const float scale = fPageScale > 0.0f ? fPageScale : 1.0f;
    if (fPage) {
        fPage->Scroll(static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale)),
                      scrollX * scale, scrollY * scale);
    }
    // The scroll counts as taken even when there is no page to receive it.
    return true;
}

bool HostWebView::TakeKey(int keyCode, bool down) {
    // Keys belong to the view that has the keyboard; false leaves the key to the caller.
    if (!IsFirstResponder()) {
        return false;
    }
    if (fPage) {
        fPage->Key(keyCode, down);
    }
    return true;
}

bool HostWebView::TakeText(const std::string& text) {
    if (!IsFirstResponder()) {
        return false;
    }
    if (fPage) {
        fPage->Text(text);
    }
    return true;
}

// ----------------------------------------------------------------------------
// Painting

void HostWebView::Paint(cairo_t* cr, float scale) const {
    const double width = GetWidth() * scale;
    const double height = GetHeight() * scale;
    // The page follows the view's size in pixels.
    const int pageWidth = std::clamp(static_cast<int>(std::lround(width)), 1, kMaximumSide);
    const int pageHeight = std::clamp(static_cast<int>(std::lround(height)), 1, kMaximumSide);
    // The page is resized only when something changed, not at each paint. The clamp limits the
    // page alone: 5000 points at scale 2 give a page of 8192 pixels, while PaintFrame still gets
    // the full 10000.
    if (pageWidth != fPageWidth || pageHeight != fPageHeight || scale != fPageScale) {
        fPageWidth = pageWidth;
        fPageHeight = pageHeight;
        fPageScale = scale;
        if (fPage) {
            fPage->Resize(pageWidth, pageHeight, scale);
        }
    }
    if (fOpaque) {
        HostNativeView::Paint(cr, scale);
    }
    if (fPage) {
        fPage->PaintFrame(cr, width, height);
    }
    if (IsLoading()) {
        // The activity overlay: grey, with a spinner in the middle.
        cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.5);
        // cairo_paint fills the whole clip region, so the caller must have clipped to the view.
        cairo_paint(cr);
        const double radius = 12.0 * scale;
        cairo_set_line_width(cr, 3.0 * scale);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (int i = 0; i < 12; ++i) {
            // Twelve spokes stand 30 degrees apart, running from half the radius to the full
            // radius. Their opacity rises from 0.3 for the first to 1.0 for the last.
            const double angle = i * M_PI / 6.0;
            cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.3 + 0.7 * i / 11.0);
            cairo_move_to(cr, width / 2 + std::cos(angle) * radius * 0.5, height / 2 + std::sin(angle) * radius * 0.5);
            cairo_line_to(cr, width / 2 + std::cos(angle) * radius, height / 2 + std::sin(angle) * radius);
            cairo_stroke(cr);
        }
    }
}

} // namespace Vun
