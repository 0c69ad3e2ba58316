// The web module: the web views' pages drawn by WebKit (WPE), offscreen
// into shared memory, on one browser thread for every view of the process
// (its own thread running GLib's default main context, one web context whose
// cookies and caches live in the views' data folder, and WebKit's web and
// network processes). The engine opens this module the first time a game
// asks for a web view, so that a game without one never loads WebKit; the
// module binds to the engine's symbols (HostWebView, the run loop, the log),
// which the executable exports, and keeps nothing of the engine's own.
#include "Vun_HostWebView.h"

#include "Vun_HostBackgroundWork.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"

#include <cairo.h>
#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace Vun {

struct HostWebPage;

// ----------------------------------------------------------------------------
// The browser: one thread for every view of the process.

namespace {

// Commands and results handed between the main thread and the browser's.
using Block = std::function<void()>;

class Browser {
public:
    static Browser& Get();

    // Runs block on the browser's thread; the host's frames wait for it.
    void RunCounted(Block block);

    // Runs block on the browser's thread, after what was handed before.
    // The blocks wait in a queue of our own, so that what they carry is
    // handed over under a lock the race checkers see.
    // After ShutDown, blocks are dropped.
    void Run(Block block) {
        {
            std::lock_guard<std::mutex> lock(fQueueMutex);
            if (fShutDown) {
                return;
            }
            fQueue.push_back(std::move(block));
        }
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                static_cast<Browser*>(data)->RunQueued();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, fContext);
        g_source_unref(source);
    }

    WebKitWebContext* GetWebContext() const { return fWebContext; }

    // Stops the browser's thread for good and ends WebKit's processes,
    // waiting (a few seconds at most) until they are gone.
    void ShutDown();
    bool IsShutDown() {
        std::lock_guard<std::mutex> lock(fQueueMutex);
        return fShutDown;
    }

    // Busy pages keep the host's frames waiting (HostBackgroundWork).
    void Hold(bool busy) {
        if (busy && !fHolding) {
            fHolding = true;
            HostBackgroundWork::Begin();
        } else if (!busy && fHolding) {
            fHolding = false;
            HostBackgroundWork::End();
        }
    }
    std::vector<HostWebPage*> fPages;

private:
    explicit Browser(const std::string& folder);
    void Main(std::string folder);
    // Runs what is queued (the browser's thread).
    void RunQueued() {
        for (;;) {
            Block block;
            {
                std::lock_guard<std::mutex> lock(fQueueMutex);
                if (fQueue.empty()) {
                    return;
                }
                block = std::move(fQueue.front());
                fQueue.pop_front();
            }
            block();
        }
    }

    std::mutex fQueueMutex;
    std::deque<Block> fQueue;
    bool fShutDown = false;

    GMainContext* fContext = nullptr;
    WebKitWebContext* fWebContext = nullptr;
    bool fHolding = false;
    std::mutex fStartMutex;
    std::condition_variable fStarted;
    bool fReady = false;
};

constexpr char kWebExtensionFile[] = "libkestro_web_extension.so";
// Asks the module in the page's process to draw the page once more.
constexpr char kFrameMessage[] = "kestro-frame";

void AskForFrame(WebKitWebView* webView) {
    webkit_web_view_send_message_to_page(webView, webkit_user_message_new(kFrameMessage, nullptr), nullptr, nullptr,
                                         nullptr);
}

// The memory a page process may use, in MB, and how often WebKit measures
// it (on the page process's main thread, which a page's script can hold).
constexpr guint kPageMemoryLimitMB = 1024;
constexpr gdouble kPageMemoryPollSeconds = 0.25;
// How often the browser measures its page processes itself, in ms.
constexpr guint kPageMemoryWatchMs = 100;

// The resident memory of a page process started by this process, in bytes;
// -1 for any other process.
long long PageProcessMemory(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (!file) {
        return -1;
    }
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* close = std::strrchr(text, ')');
    if (!close || !std::strstr(text, "(WPEWebProcess)")) {
        return -1;
    }
    // After the name: state, parent, then 20 more fields to the resident
    // size in pages.
    char state = 0;
    int parent = 0;
    long long resident = 0;
    if (std::sscanf(close + 1, " %c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %lld",
                    &state, &parent, &resident) != 3 ||
        parent != static_cast<int>(getpid())) {
        return -1;
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// WebKit's own measure cannot end a page whose script never lets go: the
// browser ends a page process past the limit itself, and WebKit reports it
// as a dead page process.
gboolean WatchPageMemory(gpointer) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        return G_SOURCE_CONTINUE;
    }
    const long long limit = static_cast<long long>(kPageMemoryLimitMB) * 1024 * 1024;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') {
            continue;
        }
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        FILE* file = std::fopen(path.c_str(), "re");
        if (!file) {
            continue;
        }
        int child = 0;
        while (std::fscanf(file, "%d", &child) == 1) {
            if (PageProcessMemory(child) > limit) {
                kill(child, SIGKILL);
            }
        }
        std::fclose(file);
    }
    closedir(tasks);
    return G_SOURCE_CONTINUE;
}

void InitializeWebExtensions(WebKitWebContext* context, gpointer) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& folder : HostWebView::FileFolders()) {
        g_variant_builder_add(&builder, "s", folder.c_str());
    }
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&builder));
}

std::atomic<Browser*> sStarted{nullptr};
// How long shutting the browser down waits at most for its thread, and then
// for WebKit's processes to end: a bound against a hung browser only. Both
// come back as soon as the thread has stopped and the processes have ended;
// on a busy machine a browser still starting takes many seconds to reach
// the stop, and its thread would otherwise go on writing into folders that
// are being removed.
constexpr int kShutDownSeconds = 60;

Browser& Browser::Get() {
    // Lives as long as the process: its thread ends with it (or is stopped
    // by ShutDown), and with it WebKit's processes.
    static Browser* browser = [] {
        Browser* started = new Browser(HostWebView::DataFolder());
        sStarted = started;
        return started;
    }();
    return *browser;
}

// WebKit's processes that this process started and that have not ended
// (a child that has ended but not been collected has ended).
std::vector<pid_t> WebKitProcesses() {
    std::vector<pid_t> found;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* task = tasks ? readdir(tasks) : nullptr) {
        if (task->d_name[0] == '.') {
            continue;
        }
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        FILE* file = std::fopen(path.c_str(), "re");
        int child = 0;
        while (file && std::fscanf(file, "%d", &child) == 1) {
            char statPath[64];
            std::snprintf(statPath, sizeof statPath, "/proc/%d/stat", child);
            FILE* stat = std::fopen(statPath, "re");
            char text[512] = {};
            const size_t length = stat ? std::fread(text, 1, sizeof text - 1, stat) : 0;
            if (stat) {
                std::fclose(stat);
            }
            text[length] = '\0';
            const char* close = std::strrchr(text, ')');
            const bool webKit = std::strstr(text, "(WPEWebProcess)") || std::strstr(text, "(WPENetworkProcess)");
            if (webKit && close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X' &&
                std::find(found.begin(), found.end(), child) == found.end()) {
                found.push_back(child);
            }
        }
        if (file) {
            std::fclose(file);
        }
    }
    if (tasks) {
        closedir(tasks);
    }
    return found;
}

void Browser::ShutDown() {
    if (IsShutDown()) {
        return;
    }
    // The browser's thread stops where it is, so that WebKit starts no
    // process again when its processes end; it stays there until the
    // process ends.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> hasStopped = stopped->get_future();
    Run([this, stopped] {
        Hold(false);
        stopped->set_value();
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock<std::mutex> lock(mutex);
        never.wait(lock, [] { return false; });
    });
    {
        std::lock_guard<std::mutex> lock(fQueueMutex);
        fShutDown = true;
    }
    // A thread busy past the time has its processes ended all the same.
    hasStopped.wait_for(std::chrono::seconds(kShutDownSeconds));
    for (const pid_t pid : WebKitProcesses()) {
        kill(pid, SIGKILL);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kShutDownSeconds);
    while (!WebKitProcesses().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Browser::Browser(const std::string& folder) {
    fContext = g_main_context_default();
    HostWebView::PrepareEnvironment();
    std::thread thread([this, folder] { Main(folder); });
    thread.detach();
    std::unique_lock<std::mutex> lock(fStartMutex);
    fStarted.wait(lock, [this] { return fReady; });
}

void Browser::Main(std::string folder) {
    g_main_context_acquire(fContext);
    wpe_loader_init("libWPEBackend-fdo-1.0.so.1");
    wpe_fdo_initialize_shm();
    const std::string base = folder.empty() ? std::string(g_get_user_cache_dir()) + "/kestro-web" : folder;
    const std::string data = base + "/WebKit";
    const std::string cache = base + "/WebKitCache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // A page process past the limit is ended, as if it had crashed.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMB);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
    fWebContext = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(fWebContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string extensions = KESTRO_WEB_EXTENSION_DIR;
    if (g_file_test((extensions + "/" + kWebExtensionFile).c_str(), G_FILE_TEST_IS_REGULAR)) {
        webkit_web_context_set_web_extensions_directory(fWebContext, extensions.c_str());
        g_signal_connect(fWebContext, "initialize-web-extensions", G_CALLBACK(InitializeWebExtensions), nullptr);
        HostWebView::SetFilesConfined(true);
    } else {
        Vun_LogPrintf("WARNING: the web views' module %s is missing from %s; web views load no files",
                      kWebExtensionFile, extensions.c_str());
    }
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(fWebContext);
    g_mkdir_with_parents(data.c_str(), 0700);
    webkit_cookie_manager_set_persistent_storage(cookies, (data + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    {
        std::lock_guard<std::mutex> lock(fStartMutex);
        fReady = true;
    }
    fStarted.notify_all();
    g_timeout_add(kPageMemoryWatchMs, WatchPageMemory, nullptr);
    GMainLoop* loop = g_main_loop_new(fContext, FALSE);
    g_main_loop_run(loop);
}

// Errors of WebKit's loads as the system's URL errors.
int CodeOf(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            return kHostWebErrorFileDoesNotExist;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            return kHostWebErrorUnsupportedURL;
        default:
            return kHostWebErrorUnknown;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_TIMED_OUT:
            return kHostWebErrorTimedOut;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return kHostWebErrorCannotConnectToHost;
        default:
            return kHostWebErrorUnknown;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) {
        return kHostWebErrorCannotFindHost;
    }
    if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
        return kHostWebErrorServerCertificateUntrusted;
    }
    return kHostWebErrorUnknown;
}

int NavigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return kHostNavigationLink;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return kHostNavigationForm;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return kHostNavigationHistory;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return kHostNavigationReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return kHostNavigationFormResubmit;
    default:
        return kHostNavigationOther;
    }
}

uint32_t Milliseconds() {
    return static_cast<uint32_t>(g_get_monotonic_time() / 1000);
}

// How often a load whose connection WebKit's network layer cancelled under
// it is loaded again before its failure is reported.
constexpr int kCutConnectionRetries = 3;

// A page that loads for longer than this lets the frames go on.
constexpr gint64 kMaximumWait = 30 * G_USEC_PER_SEC;
// How long the frames wait in all, over the whole run, for pages that did
// not settle in their own time. Once it is spent they no longer wait for a
// loading page: a game that asks for such a page at every frame (each one
// new, so not known to be overdue) would otherwise have each frame held for
// the whole wait. Pages that settle in their time cost none of it, however
// slow the machine.
constexpr gint64 kMaximumUnsettledWait = 30 * G_USEC_PER_SEC;
// The part of it spent (the browser's thread).
gint64 sUnsettledWait = 0;
// Quiet this long after a load before the frames go on: a page's script
// may start the next navigation at once.
constexpr gint64 kSettleTime = 100 * 1000;

} // namespace

// A view's page on the browser's thread (every member but the link and
// the frame belongs to that thread).
struct HostWebPage {
    // The way back to the view on the main thread; cut when it goes.
    std::mutex linkMutex;
    HostRunLoop* runLoop = nullptr;
    std::shared_ptr<HostWebView*> view;

    // The last frame, premultiplied ARGB.
    std::mutex frameMutex;
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;

    wpe_view_backend_exportable_fdo* exportable = nullptr;
    WebKitWebView* webView = nullptr;
    // Navigations the program asked for pass the next check.
    std::vector<std::string> approved;
    std::vector<std::string> cancelled;
    std::map<uint64_t, WebKitPolicyDecision*> decisions;
    uint64_t nextDecision = 0;
    // Waiting for a load (and its first frame) since then; 0: not.
    gint64 busySince = 0;
    gint64 quietSince = 0;
    // The URL of a load that did not end in its time: the frames do not
    // wait for it again (asked for at every frame, it would hold each of
    // them), nor for what is not known to lead elsewhere, until a load ends
    // or another page is asked for.
    std::string overdue;
    // The load under way was replaced or stopped: its end reports nothing.
    bool dropped = false;
    bool wantFrame = false;
    // Loads, stops and history moves the program asked for, counted; the
    // last navigation that may be sent again as it was (a GET), with the
    // count when it was decided, and how often it was sent again.
    uint64_t asked = 0;
    std::string resendable;
    uint64_t resendableAsked = 0;
    int resent = 0;
    // Tests: the next navigation the program asked for has its connection
    // cancelled under it.
    bool cutNextConnection = false;
    // For the loads sent again from the browser's thread.
    std::weak_ptr<HostWebPage> self;

    // A navigation of the program's: what came before is replaced.
    void Asked() {
        ++asked;
        resent = 0;
    }

    // Posts to the view, while it lives.
    void Tell(std::function<void(HostWebView&)> call) {
        std::lock_guard<std::mutex> lock(linkMutex);
        if (!runLoop) {
            return;
        }
        std::weak_ptr<HostWebView*> weak = view;
        runLoop->Post([weak, call] {
            auto target = weak.lock();
            if (target && *target) {
                call(**target);
            }
        });
    }
    void TellState() {
        const char* title = webkit_web_view_get_title(webView);
        const std::string text = title ? title : "";
        const bool back = webkit_web_view_can_go_back(webView);
        const bool forward = webkit_web_view_can_go_forward(webView);
        Tell([text, back, forward](HostWebView& v) { v.PageState(text, back, forward); });
    }
    // url: where the page goes, when that is known.
    void Busy(const std::string& url = std::string()) {
        if (!url.empty() && url != overdue) {
            overdue.clear();
        }
        if (overdue.empty()) {
            busySince = g_get_monotonic_time();
            quietSince = 0;
        }
        Settle();
    }
    bool IsBusy() const { return busySince != 0 && decisions.empty(); }
    // Whether the browser still waits for this page.
    static void Settle();
};

void HostWebPage::Settle() {
    Browser& browser = Browser::Get();
    const gint64 now = g_get_monotonic_time();
    bool busy = false;
    for (HostWebPage* page : browser.fPages) {
        if (page->busySince == 0) {
            continue;
        }
        const gint64 left = std::max<gint64>(0, kMaximumUnsettledWait - sUnsettledWait);
        if (left == 0 || now - page->busySince > std::min(kMaximumWait, left)) {
            sUnsettledWait += now - page->busySince;
            page->busySince = 0;
            if (webkit_web_view_is_loading(page->webView)) {
                const char* uri = webkit_web_view_get_uri(page->webView);
                page->overdue = uri && uri[0] ? uri : "about:blank";
            }
            continue;
        }
        const bool loading = webkit_web_view_is_loading(page->webView) || page->wantFrame;
        if (loading) {
            page->quietSince = 0;
        } else if (page->quietSince == 0) {
            page->quietSince = now;
        } else if (now - page->quietSince >= kSettleTime) {
            page->busySince = 0;
            continue;
        }
        busy = busy || page->IsBusy();
    }
    browser.Hold(busy);
}

namespace {

void Browser::RunCounted(Block block) {
    // The frames would wait for good for a block that never runs.
    if (IsShutDown()) {
        return;
    }
    HostBackgroundWork::Begin();
    Run([block] {
        block();
        HostWebPage::Settle();
        HostBackgroundWork::End();
    });
}

void ExportFrame(void* data, wpe_fdo_shm_exported_buffer* buffer) {
    auto* page = static_cast<HostWebPage*>(data);
    wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
    const int width = wl_shm_buffer_get_width(shm);
    const int height = wl_shm_buffer_get_height(shm);
    const int stride = wl_shm_buffer_get_stride(shm);
    if (width > 0 && height > 0 && stride >= width * 4) {
        wl_shm_buffer_begin_access(shm);
        const auto* bytes = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
        {
            std::lock_guard<std::mutex> lock(page->frameMutex);
            page->pixels.resize(static_cast<size_t>(width) * height);
            for (int y = 0; y < height; ++y) {
                std::memcpy(&page->pixels[static_cast<size_t>(y) * width], bytes + static_cast<size_t>(y) * stride,
                            static_cast<size_t>(width) * 4);
            }
            page->width = width;
            page->height = height;
        }
        wl_shm_buffer_end_access(shm);
    }
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(page->exportable, buffer);
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(page->exportable);
    if (!webkit_web_view_is_loading(page->webView)) {
        page->wantFrame = false;
    }
    page->Tell([](HostWebView& v) { v.PagePainted(); });
    HostWebPage::Settle();
}

gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* page = static_cast<HostWebPage*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What cannot be shown (a download) is not loaded.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string url = webkit_uri_request_get_uri(request);
    const char* method = webkit_uri_request_get_http_method(request);
    if (!method || std::strcmp(method, "GET") == 0) {
        page->resendable = url;
        page->resendableAsked = page->asked;
    } else {
        page->resendable.clear();
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto dropped = std::find(page->cancelled.begin(), page->cancelled.end(), url);
        if (dropped != page->cancelled.end()) {
            page->cancelled.erase(dropped);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto it = std::find(page->approved.begin(), page->approved.end(), url);
        if (it != page->approved.end()) {
            page->approved.erase(it);
            if (page->cutNextConnection) {
                // As WebKit would report it: the load fails as cancelled,
                // though nobody asked for that.
                page->cutNextConnection = false;
                webkit_policy_decision_ignore(decision);
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
                gboolean handled = FALSE;
                g_signal_emit_by_name(page->webView, "load-failed", WEBKIT_LOAD_STARTED, url.c_str(), error, &handled);
                g_error_free(error);
                return TRUE;
            }
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    // A new window opens in the view itself.
    const uint64_t id = ++page->nextDecision;
    g_object_ref(decision);
    page->decisions[id] = decision;
    const int navigationType = NavigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    page->Tell([id, url, navigationType](HostWebView& v) { v.PageAsks(id, url, navigationType); });
    HostWebPage::Settle();
    return TRUE;
}

void LoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
    auto* page = static_cast<HostWebPage*>(data);
    const char* uri = webkit_web_view_get_uri(webView);
    const std::string url = uri ? uri : "";
    if (event == WEBKIT_LOAD_STARTED) {
        page->dropped = false;
        if (page->busySince == 0) {
            page->Busy(url);
        }
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        page->Tell([url](HostWebView& v) { v.PageCommitted(url); });
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // The page's last frame may have come before this (the two come by
        // different ways), and a page that does not change paints no more:
        // the page is asked for a frame, so that one surely follows. Only
        // the module answers: without it the frames do not wait for one.
        if (HostWebView::FilesConfined()) {
            page->wantFrame = true;
            AskForFrame(webView);
        }
        page->TellState();
        if (page->dropped) {
            page->dropped = false;
        } else {
            page->overdue.clear();
            page->resent = 0;
            page->Tell([url](HostWebView& v) { v.PageFinished(url); });
        }
    }
    page->TellState();
    HostWebPage::Settle();
}

gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* page = static_cast<HostWebPage*>(data);
    // A load replaced or stopped reports nothing, not even its end; one
    // that turned out not to be a page (a download) ends as it did.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        page->dropped = true;
        return TRUE;
    }
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        return TRUE;
    }
    const std::string url = uri ? uri : "";
    // WebKit opens a connection to a page's server while the load is still
    // being decided, and the load takes it over when it is still being
    // made. When WebKit had already given that connection up (it refused the
    // server's certificate, say), the load fails with the cancellation of
    // that connection instead of its own answer: nobody stopped it (a stop
    // or a replacement fails with WebKit's own error, above). The load is
    // sent again (before anything reached the server), so that it reports
    // what really happens to it; one the program has since replaced reports
    // nothing.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !url.empty() && url == page->resendable) {
        if (page->asked != page->resendableAsked) {
            page->dropped = true;
            return TRUE;
        }
        if (page->resent < kCutConnectionRetries) {
            ++page->resent;
            page->dropped = true;
            page->Busy(url);
            const uint64_t asked = page->asked;
            std::weak_ptr<HostWebPage> weak = page->self;
            Browser::Get().RunCounted([weak, url, asked] {
                auto again = weak.lock();
                if (!again || !again->webView || again->asked != asked) {
                    return;
                }
                again->approved.push_back(url);
                again->Busy(url);
                webkit_web_view_load_uri(again->webView, url.c_str());
            });
            return TRUE;
        }
    }
    page->overdue.clear();
    page->resent = 0;
    const std::string message = error->message ? error->message : "";
    const int code = CodeOf(error);
    page->Tell([url, message, code](HostWebView& v) { v.PageFailed(url, message, code); });
    return TRUE;
}

gboolean LoadFailedWithTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    auto* page = static_cast<HostWebPage*>(data);
    const std::string url = uri ? uri : "";
    page->Tell([url](HostWebView& v) {
        v.PageFailed(url, "The certificate for this server is invalid.", kHostWebErrorServerCertificateUntrusted);
    });
    return TRUE;
}

void WebProcessTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason, gpointer data) {
    auto* page = static_cast<HostWebPage*>(data);
    const char* uri = webkit_web_view_get_uri(webView);
    const std::string url = uri ? uri : "";
    page->busySince = 0;
    page->wantFrame = false;
    page->overdue.clear();
    page->Tell([url](HostWebView& v) { v.PageFailed(url, "The web content process ended.", kHostWebErrorUnknown); });
    HostWebPage::Settle();
}

void TitleChanged(WebKitWebView*, GParamSpec*, gpointer data) {
    static_cast<HostWebPage*>(data)->TellState();
}

gboolean SettleTick(gpointer) {
    HostWebPage::Settle();
    return G_SOURCE_CONTINUE;
}

void OpenPage(HostWebPage& page, int width, int height) {
    static const wpe_view_backend_exportable_fdo_client client = {nullptr, nullptr, ExportFrame, nullptr, nullptr};
    page.exportable = wpe_view_backend_exportable_fdo_create(&client, &page, std::max(1, width), std::max(1, height));
    WebKitWebViewBackend* backend = webkit_web_view_backend_new(
        wpe_view_backend_exportable_fdo_get_view_backend(page.exportable),
        [](gpointer exportable) {
            wpe_view_backend_exportable_fdo_destroy(static_cast<wpe_view_backend_exportable_fdo*>(exportable));
        },
        page.exportable);
    page.webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", backend, "web-context",
                                                Browser::Get().GetWebContext(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(page.webView);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A scroll lands at once, so that the next frame shows where it went.
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    g_signal_connect(page.webView, "decide-policy", G_CALLBACK(DecidePolicy), &page);
    g_signal_connect(page.webView, "load-changed", G_CALLBACK(LoadChanged), &page);
    g_signal_connect(page.webView, "load-failed", G_CALLBACK(LoadFailed), &page);
    g_signal_connect(page.webView, "load-failed-with-tls-errors", G_CALLBACK(LoadFailedWithTLSErrors), &page);
    g_signal_connect(page.webView, "web-process-terminated", G_CALLBACK(WebProcessTerminated), &page);
    g_signal_connect(page.webView, "notify::title", G_CALLBACK(TitleChanged), &page);
    wpe_view_backend_add_activity_state(wpe_view_backend_exportable_fdo_get_view_backend(page.exportable),
                                        wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                                            wpe_view_activity_state_in_window);
    Browser::Get().fPages.push_back(&page);
    static bool ticking = false;
    if (!ticking) {
        ticking = true;
        g_timeout_add(10, SettleTick, nullptr);
    }
}

void ClosePage(HostWebPage& page) {
    Browser& browser = Browser::Get();
    browser.fPages.erase(std::remove(browser.fPages.begin(), browser.fPages.end(), &page), browser.fPages.end());
    for (auto& entry : page.decisions) {
        webkit_policy_decision_ignore(entry.second);
        g_object_unref(entry.second);
    }
    page.decisions.clear();
    if (page.webView) {
        g_signal_handlers_disconnect_by_data(page.webView, &page);
        webkit_web_view_stop_loading(page.webView);
        // The view's backend takes the exportable with it.
        g_object_unref(page.webView);
        page.webView = nullptr;
        page.exportable = nullptr;
    }
    HostWebPage::Settle();
}

wpe_view_backend* BackendOf(HostWebPage& page) {
    return wpe_view_backend_exportable_fdo_get_view_backend(page.exportable);
}

} // namespace
// ----------------------------------------------------------------------------
// The engine's side of a page

namespace {

class WebKitPageLink final : public HostWebPageLink {
public:
    WebKitPageLink(HostWebView& view, HostRunLoop& runLoop, int width, int height)
        : fPage(std::make_shared<HostWebPage>()) {
        fPage->runLoop = &runLoop;
        fPage->view = std::make_shared<HostWebView*>(&view);
        fPage->self = fPage;
        std::shared_ptr<HostWebPage> page = fPage;
        Browser::Get().Run([page, width, height] { OpenPage(*page, width, height); });
    }

    ~WebKitPageLink() override {
        {
            std::lock_guard<std::mutex> lock(fPage->linkMutex);
            fPage->runLoop = nullptr;
            *fPage->view = nullptr;
        }
        std::shared_ptr<HostWebPage> page = fPage;
        Browser::Get().Run([page] { ClosePage(*page); });
    }

    void Load(const std::string& url) override {
        Send([](HostWebPage& page, const std::string& target, const std::string&) {
            page.Asked();
            page.approved.push_back(target);
            page.Busy(target);
            webkit_web_view_load_uri(page.webView, target.c_str());
        }, url);
    }

    void LoadHTML(const std::string& html, const std::string& baseURL) override {
        Send([](HostWebPage& page, const std::string& text, const std::string& base) {
            page.Asked();
            page.approved.push_back(base);
            page.Busy(base);
            webkit_web_view_load_html(page.webView, text.c_str(), base == "about:blank" ? nullptr : base.c_str());
        }, html, baseURL);
    }

    void Stop() override {
        Send([](HostWebPage& page, const std::string&, const std::string&) {
            page.Asked();
            // Navigations asked for but not yet begun are dropped when they come.
            page.cancelled.insert(page.cancelled.end(), page.approved.begin(), page.approved.end());
            page.approved.clear();
            page.busySince = 0;
            page.wantFrame = false;
            webkit_web_view_stop_loading(page.webView);
        });
    }

    void Reload(const std::string& url) override {
        Send([](HostWebPage& page, const std::string& target, const std::string&) {
            page.Asked();
            page.approved.push_back(target);
            page.Busy(target);
            webkit_web_view_reload(page.webView);
        }, url);
    }

    void GoBack() override {
        Send([](HostWebPage& page, const std::string&, const std::string&) {
            page.Asked();
            page.Busy();
            webkit_web_view_go_back(page.webView);
        });
    }

    void GoForward() override {
        Send([](HostWebPage& page, const std::string&, const std::string&) {
            page.Asked();
            page.Busy();
            webkit_web_view_go_forward(page.webView);
        });
    }

    void RunScript(const std::string& script) override {
        Send([](HostWebPage& page, const std::string& text, const std::string&) {
            webkit_web_view_run_javascript(page.webView, text.c_str(), nullptr, nullptr, nullptr);
        }, script);
    }

    void CutNextConnection() override {
        Send([](HostWebPage& page, const std::string&, const std::string&) { page.cutNextConnection = true; });
    }

    void SetOpaque(bool opaque) override {
        Send([](HostWebPage& page, const std::string& value, const std::string&) {
            WebKitColor color{1.0, 1.0, 1.0, value.empty() ? 0.0 : 1.0};
            webkit_web_view_set_background_color(page.webView, &color);
        }, opaque ? "1" : "");
    }

    void Decide(uint64_t decision, const std::string& use) override {
        Send([](HostWebPage& page, const std::string& id, const std::string& use) {
            const auto it = page.decisions.find(std::stoull(id));
            if (it == page.decisions.end()) {
                return;
            }
            if (use.empty()) {
                webkit_policy_decision_ignore(it->second);
            } else {
                page.Busy(use);
                webkit_policy_decision_use(it->second);
            }
            g_object_unref(it->second);
            page.decisions.erase(it);
        }, std::to_string(decision), use);
    }

    void Touch(bool moved, int x, int y, bool pressed) override {
        std::shared_ptr<HostWebPage> page = fPage;
        Browser::Get().RunCounted([page, moved, x, y, pressed] {
            if (!page->webView) {
                return;
            }
            if (!moved && pressed) {
                // The pointer comes to the place first, as a mouse would.
                wpe_input_pointer_event move{wpe_input_pointer_event_type_motion, Milliseconds(), x, y, 0, 0, 0};
                wpe_view_backend_dispatch_pointer_event(BackendOf(*page), &move);
            }
            wpe_input_pointer_event event{
                moved ? wpe_input_pointer_event_type_motion : wpe_input_pointer_event_type_button,
                Milliseconds(),
                x,
                y,
                1u,
                pressed ? 1u : 0u,
                pressed ? static_cast<uint32_t>(wpe_input_pointer_modifier_button1) : 0u};
            wpe_view_backend_dispatch_pointer_event(BackendOf(*page), &event);
            // A click may start a navigation: the frames wait to see.
            if (!moved) {
                page->Busy();
            }
        });
    }

    void Scroll(int px, int py, double dx, double dy) override {
        std::shared_ptr<HostWebPage> page = fPage;
        Browser::Get().RunCounted([page, px, py, dx, dy] {
            if (!page->webView) {
                return;
            }
            // The frames wait for the page to show where it went.
            page->wantFrame = true;
            page->Busy();
            wpe_input_axis_2d_event event{};
            event.base.type = static_cast<wpe_input_axis_event_type>(wpe_input_axis_event_type_mask_2d |
                                                                     wpe_input_axis_event_type_motion_smooth);
            event.base.time = Milliseconds();
            event.base.x = px;
            event.base.y = py;
            // A positive scroll (the wheel turned towards the user) shows
            // what is below.
            event.x_axis = -dx;
            event.y_axis = -dy;
            wpe_view_backend_dispatch_axis_event(BackendOf(*page), &event.base);
            // A scroll that moves nothing (a page at its end) paints
            // nothing: the page is asked for a frame all the same.
            if (HostWebView::FilesConfined()) {
                AskForFrame(page->webView);
            }
        });
    }

    void Key(int usage, bool down) override {
        // HID usages of the keys that edit and move; characters come as text.
        static const struct {
            int usage;
            uint32_t keysym;
        } kKeys[] = {{40, WPE_KEY_Return},    {88, WPE_KEY_KP_Enter}, {42, WPE_KEY_BackSpace}, {43, WPE_KEY_Tab},
                     {41, WPE_KEY_Escape},    {76, WPE_KEY_Delete},   {79, WPE_KEY_Right},     {80, WPE_KEY_Left},
                     {81, WPE_KEY_Down},      {82, WPE_KEY_Up},       {74, WPE_KEY_Home},      {77, WPE_KEY_End},
                     {75, WPE_KEY_Page_Up},   {78, WPE_KEY_Page_Down}};
        for (const auto& key : kKeys) {
            if (key.usage == usage) {
                SendKey(key.keysym, down);
                break;
            }
        }
    }

    void Text(const std::string& text) override {
        const char* p = text.c_str();
        const char* end = p + text.size();
        while (p < end) {
            const gunichar c = g_utf8_get_char_validated(p, end - p);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
                break;
            }
            const uint32_t keysym = wpe_unicode_to_key_code(c);
            SendKey(keysym, true);
            SendKey(keysym, false);
            p = g_utf8_next_char(p);
        }
    }

    void Resize(int width, int height, float scale) override {
        std::shared_ptr<HostWebPage> page = fPage;
        Browser::Get().Run([page, width, height, scale] {
            if (page->exportable) {
                wpe_view_backend_dispatch_set_device_scale_factor(BackendOf(*page), scale);
                wpe_view_backend_dispatch_set_size(BackendOf(*page), width, height);
            }
        });
    }

    void PaintFrame(cairo_t* cr, double width, double height) const override {
        std::lock_guard<std::mutex> lock(fPage->frameMutex);
        if (fPage->width <= 0 || fPage->height <= 0) {
            return;
        }
        cairo_surface_t* frame = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(fPage->pixels.data()), CAIRO_FORMAT_ARGB32, fPage->width, fPage->height,
            fPage->width * 4);
        cairo_save(cr);
        cairo_scale(cr, width / fPage->width, height / fPage->height);
        cairo_set_source_surface(cr, frame, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(frame);
    }

private:
    // Runs on the browser's thread with the page.
    void Send(void (*command)(HostWebPage&, const std::string&, const std::string&), const std::string& a = "",
              const std::string& b = "") {
        std::shared_ptr<HostWebPage> page = fPage;
        // The frames wait until the browser has taken the command (and then
        // for what it started).
        Browser::Get().RunCounted([page, command, a, b] {
            if (page->webView) {
                command(*page, a, b);
            }
        });
    }

    void SendKey(uint32_t keysym, bool down) {
        std::shared_ptr<HostWebPage> page = fPage;
        Browser::Get().RunCounted([page, keysym, down] {
            if (!page->webView) {
                return;
            }
            wpe_input_keyboard_event event{Milliseconds(), keysym, 0, down, 0};
            wpe_view_backend_dispatch_keyboard_event(BackendOf(*page), &event);
            page->Busy();
        });
    }

    std::shared_ptr<HostWebPage> fPage;
};

std::unique_ptr<HostWebPageLink> OpenLink(HostWebView& view, HostRunLoop& runLoop, int width, int height) {
    return std::make_unique<WebKitPageLink>(view, runLoop, width, height);
}

void DeleteCookies() {
    if (Browser::Get().IsShutDown()) {
        return;
    }
    HostBackgroundWork::Begin();
    Browser::Get().Run([] {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(Browser::Get().GetWebContext());
        webkit_website_data_manager_clear(
            manager, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                HostBackgroundWork::End();
            },
            nullptr);
    });
}

void ShutDown() {
    if (Browser* browser = sStarted) {
        browser->ShutDown();
    }
}

const HostWebModule kModule = {&OpenLink, &DeleteCookies, &ShutDown};

} // namespace

} // namespace Vun

extern "C" __attribute__((visibility("default"))) const Vun::HostWebModule* kestro_web_module() {
    return &Vun::kModule;
}
