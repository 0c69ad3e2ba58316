#include "Vun_HostWebView.h"

#include "Vun_HostBackgroundWork.h"
#include "Vun_File.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"

#include <curl/curl.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

namespace Vun {

// What a load found, handed from its thread to the main queue.
struct HostWebView::Result {
    uint64_t generation = 0;
    std::string url;
    int navigationType = kHostNavigationOther;
    int redirects = 0;
    bool ok = false;
    std::string content;
    std::string location;
    int code = 0;
    std::string message;
};

namespace {

// Pages larger than this fail rather than fill the memory.
constexpr size_t kMaximumPageSize = 32u << 20;
constexpr int kMaximumRedirects = 10;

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
    std::string rest = url.substr(5); // after "file:"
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

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) {
        return false;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

void InitializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The transfer's callbacks run inside its C code, which nothing may be thrown
// through: one that cannot finish ends the transfer as a write error.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaximumPageSize) {
        return 0;
    }
    try {
        body->append(data, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    return bytes;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    const size_t bytes = size * count;
    try {
        std::string line(data, bytes);
        if (Lower(line.substr(0, 9)) == "location:") {
            std::string value = line.substr(9);
            const size_t start = value.find_first_not_of(" \t");
            const size_t end = value.find_last_not_of(" \t\r\n");
            *static_cast<std::string*>(user) = start == std::string::npos ? "" : value.substr(start, end - start + 1);
        }
    } catch (const std::exception&) {
        return 0;
    }
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

void FailWithCurlCode(CURLcode code, int& outCode, std::string& message) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        outCode = kHostWebErrorCannotFindHost;
        message = "A server with the specified hostname could not be found.";
        break;
    case CURLE_COULDNT_CONNECT:
        outCode = kHostWebErrorCannotConnectToHost;
        message = "Could not connect to the server.";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        outCode = kHostWebErrorTimedOut;
        message = "The request timed out.";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        outCode = kHostWebErrorServerCertificateUntrusted;
        message = "The certificate for this server is invalid.";
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        outCode = kHostWebErrorUnsupportedURL;
        message = "unsupported URL";
        break;
    default:
        outCode = kHostWebErrorUnknown;
        message = curl_easy_strerror(code);
        break;
    }
}

// Fetches an http or https URL; redirects come back as their location.
void FetchHTTP(const std::string& url, std::atomic<bool>& cancel, HostWebView::Result& result);

} // namespace

HostWebView::HostWebView(HostRunLoop& runLoop, float x, float y, float width, float height)
    : HostNativeView(x, y, width, height), fRunLoop(runLoop), fSelf(std::make_shared<HostWebView*>(this)) {
    SetBackgroundColor(HostColor{1.0f, 1.0f, 1.0f, 1.0f});
}

HostWebView::~HostWebView() {
    *fSelf = nullptr;
    if (fCancel) {
        *fCancel = true;
    }
    JoinFinished(true);
}

void HostWebView::JoinFinished(bool all) {
    for (auto it = fWorkers.begin(); it != fWorkers.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = fWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void HostWebView::SetOpaque(bool opaque) {
    fOpaque = opaque;
    Changed();
}

bool HostWebView::CheckURL(const std::string& url, int& code, std::string& message) const {
    const std::string scheme = SchemeOf(url);
    if (scheme == "http" || scheme == "https") {
        return true;
    }
    if (scheme != "file") {
        code = kHostWebErrorUnsupportedURL;
        message = "unsupported URL";
        return false;
    }
    const std::string path = PathOfFileURL(url);
    std::string real = path.empty() ? std::string() : RealPath(path);
    const bool exists = !real.empty();
    if (!exists && !path.empty()) {
        // A missing file: where it would be decides between not found and
        // not allowed.
        const size_t slash = path.find_last_of('/');
        const std::string folder = RealPath(slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash));
        real = folder.empty() ? std::string() : folder + "/" + path.substr(slash + 1);
    }
    for (const std::string& allowed : fAllowedFolders) {
        if (IsInside(real, RealPath(allowed))) {
            if (!exists) {
                code = kHostWebErrorFileDoesNotExist;
                message = "The requested URL was not found on this server.";
                return false;
            }
            // Only a regular file is a page: a folder, a device or a pipe
            // has nothing to show (or never ends).
            struct stat status;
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

void HostWebView::Navigate(const std::string& url, int navigationType) {
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, navigationType)) {
        return;
    }
    // Only the fragment changes: the page stays, nothing loads.
    if (!fURL.empty() && Lower(url) != Lower(fURL) && Lower(WithoutFragment(url)) == Lower(WithoutFragment(fURL)) &&
        navigationType != kHostNavigationReload && navigationType != kHostNavigationHistory) {
        Stop();
        fURL = url;
        if (fIndex >= 0) {
            fHistory[fIndex] = url;
        }
        Changed();
        return;
    }
    Start(url, navigationType, 0);
}

void HostWebView::Start(const std::string& url, int navigationType, int redirects) {
    Stop();
    JoinFinished(false);
    fLoadingURL = url;
    fLoadingType = navigationType;
    Changed();
    const uint64_t generation = ++fGeneration;
    std::weak_ptr<HostWebView*> self = fSelf;
    int code = 0;
    std::string message;
    if (!CheckURL(url, code, message)) {
        auto result = std::make_shared<Result>();
        result->generation = generation;
        result->url = url;
        result->code = code;
        result->message = message;
        fRunLoop.Post([self, result] {
            auto view = self.lock();
            if (view && *view) {
                (*view)->Finish(*result);
            }
        });
        return;
    }
    if (fDelegate) {
        fDelegate->WebViewDidStartLoad(*this);
    }
    fCancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = fCancel;
    auto done = std::make_shared<std::atomic<bool>>(false);
    HostRunLoop* runLoop = &fRunLoop;
    const bool isFile = SchemeOf(url) == "file";
    InitializeCurl();
    HostBackgroundWork::Begin();
    std::thread thread([self, cancel, done, runLoop, url, navigationType, redirects, generation, isFile] {
        // Nothing thrown may leave the thread: a load that throws fails, and
        // anything else is logged.
        try {
            auto result = std::make_shared<Result>();
            result->generation = generation;
            result->url = url;
            result->navigationType = navigationType;
            result->redirects = redirects;
            try {
                if (isFile) {
                    if (Vun_ReadRegularFile(PathOfFileURL(url).c_str(), kMaximumPageSize, result->content, nullptr)) {
                        result->ok = true;
                    } else {
                        result->code = kHostWebErrorFileDoesNotExist;
                        result->message = "The requested URL was not found on this server.";
                    }
                } else {
                    FetchHTTP(url, *cancel, *result);
                }
            } catch (const std::exception& error) {
                Vun_LogPrintf("ERROR: web view: loading '%s' failed: %s\n", url.c_str(), error.what());
                result->ok = false;
                result->content.clear();
                result->location.clear();
                result->code = kHostWebErrorUnknown;
                result->message = "The page could not be loaded.";
            }
            runLoop->Post([self, result] {
                auto view = self.lock();
                if (view && *view) {
                    (*view)->Finish(*result);
                }
            });
        } catch (...) {
            Vun_LogPrintf("ERROR: web view: the load of '%s' was lost\n", url.c_str());
        }
        *done = true;
        HostBackgroundWork::End();
    });
    fWorkers.push_back(Worker{std::move(thread), done});
}

void HostWebView::Finish(const Result& result) {
    if (result.generation != fGeneration || fLoadingURL.empty()) {
        return;
    }
    if (!result.location.empty()) {
        if (result.redirects >= kMaximumRedirects) {
            Fail(result.url, "too many HTTP redirects", kHostWebErrorUnknown);
            return;
        }
        const std::string next = Resolve(result.location, result.url);
        if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, next, kHostNavigationOther)) {
            Stop();
            return;
        }
        Start(next, result.navigationType, result.redirects + 1);
        return;
    }
    if (result.ok) {
        Commit(result.url, result.content, result.navigationType);
    } else {
        Fail(result.url, result.message, result.code);
    }
}

void HostWebView::Commit(const std::string& url, const std::string& content, int navigationType) {
    fLoadingURL.clear();
    fURL = url;
    fContent = content;
    fTitle = TitleOf(content);
    if (navigationType == kHostNavigationHistory || navigationType == kHostNavigationReload) {
        if (fIndex >= 0) {
            fHistory[fIndex] = url;
        }
    } else {
        fHistory.resize(static_cast<size_t>(fIndex + 1));
        fHistory.push_back(url);
        fIndex = static_cast<int>(fHistory.size()) - 1;
    }
    Changed();
    if (fDelegate) {
        fDelegate->WebViewDidFinishLoad(*this);
    }
}

void HostWebView::Fail(const std::string& url, const std::string& message, int code) {
    fLoadingURL.clear();
    Changed();
    if (fDelegate) {
        fDelegate->WebViewDidFailLoad(*this, url, message, code);
    }
}

void HostWebView::LoadHTML(const std::string& html, const std::string& baseURL) {
    const std::string url = baseURL.empty() ? std::string("about:blank") : baseURL;
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, kHostNavigationOther)) {
        return;
    }
    Stop();
    fLoadingURL = url;
    Changed();
    const uint64_t generation = ++fGeneration;
    std::weak_ptr<HostWebView*> self = fSelf;
    fRunLoop.Post([self, generation, url, html] {
        auto view = self.lock();
        if (view && *view && (*view)->fGeneration == generation) {
            (*view)->Commit(url, html, kHostNavigationOther);
        }
    });
}

void HostWebView::Stop() {
    ++fGeneration;
    if (fCancel) {
        *fCancel = true;
    }
    if (!fLoadingURL.empty()) {
        fLoadingURL.clear();
        Changed();
    }
}

void HostWebView::Reload() {
    if (fURL.empty()) {
        return;
    }
    const std::string url = fURL;
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, kHostNavigationReload)) {
        return;
    }
    Start(url, kHostNavigationReload, 0);
}

bool HostWebView::GoBack() {
    if (!CanGoBack()) {
        return false;
    }
    const std::string url = fHistory[fIndex - 1];
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, kHostNavigationHistory)) {
        return true;
    }
    --fIndex;
    Start(url, kHostNavigationHistory, 0);
    return true;
}

bool HostWebView::GoForward() {
    if (!CanGoForward()) {
        return false;
    }
    const std::string url = fHistory[fIndex + 1];
    if (fDelegate && !fDelegate->WebViewShouldNavigate(*this, url, kHostNavigationHistory)) {
        return true;
    }
    ++fIndex;
    Start(url, kHostNavigationHistory, 0);
    return true;
}

std::string HostWebView::Resolve(const std::string& url, const std::string& base) {
    if (!SchemeOf(url).empty() || base.empty()) {
        return url;
    }
    const std::string scheme = SchemeOf(base);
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
        pathStart = clean.find(':') + 1;
    }
    const std::string origin = pathStart == std::string::npos ? clean : clean.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : clean.substr(pathStart);
    if (url[0] == '/') {
        path = url;
    } else {
        path = path.substr(0, path.find_last_of('/') + 1) + url;
    }
    // Dot segments.
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool last = end == std::string::npos;
        if (segment == "..") {
            if (segments.size() > 1) {
                segments.pop_back();
            }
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
    const std::string lower = Lower(html);
    const size_t open = lower.find("<title");
    if (open == std::string::npos) {
        return std::string();
    }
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

void HostWebView::Paint(cairo_t* cr, float scale) const {
    const double width = GetWidth() * scale;
    const double height = GetHeight() * scale;
    if (fOpaque) {
        HostNativeView::Paint(cr, scale);
    }
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.78);
    cairo_set_line_width(cr, scale);
    cairo_rectangle(cr, 0.5 * scale, 0.5 * scale, width - scale, height - scale);
    cairo_stroke(cr);
    const double margin = 8.0 * scale;
    struct Line {
        std::string text;
        const char* font;
        double grey;
    };
    const Line lines[] = {
        {fTitle.empty() ? std::string("(untitled)") : fTitle, "Sans Bold", 0.1},
        {IsLoading() ? fLoadingURL : fURL, "Sans", 0.4},
        {IsLoading() ? std::string("Loading\xE2\x80\xA6") : std::string("Web pages are not drawn in this build"),
         "Sans Italic", 0.55},
    };
    double y = margin;
    for (const Line& line : lines) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(line.font);
        pango_font_description_set_absolute_size(font, 13.0 * scale * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, line.text.c_str(), -1);
        pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width - 2 * margin) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
        cairo_set_source_rgb(cr, line.grey, line.grey, line.grey);
        cairo_move_to(cr, margin, y);
        pango_cairo_show_layout(cr, layout);
        int w = 0;
        int h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        y += h + 4.0 * scale;
        g_object_unref(layout);
    }
}

namespace {

void FetchHTTP(const std::string& url, std::atomic<bool>& cancel, HostWebView::Result& result) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.code = kHostWebErrorUnknown;
        result.message = "cannot start the transfer";
        return;
    }
    std::string location;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestro");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.content);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &location);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        result.content.clear();
        FailWithCurlCode(code, result.code, result.message);
        return;
    }
    // An error page is a page like any other.
    if (status >= 300 && status < 400 && !location.empty()) {
        result.location = location;
        return;
    }
    result.ok = true;
}

} // namespace

} // namespace Vun
