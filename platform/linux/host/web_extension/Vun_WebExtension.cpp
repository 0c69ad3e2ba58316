// The browser's part inside WebKit's page processes: what a page of the
// game's files loads (scripts, stylesheets, images, frames, fetches) comes
// only from under the game folder the page lies in. The folders come from
// the browser when the process starts, as real paths; a request for a file
// outside the page's folder, a file the process cannot resolve, or a file
// asked for by a page that is not a file of those folders, is stopped.
// Asked by the browser, it has the page drawn once more.
//
// Built without the sanitizers: the page process is WebKit's own program.
#include <wpe/webkit-web-extension.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sFolders;

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) {
        return false;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The local path of a file URL; "" for another scheme or another machine.
std::string PathOf(const char* uri) {
    if (!uri) {
        return std::string();
    }
    const char* scheme = g_uri_peek_scheme(uri);
    if (!scheme || std::strcmp(scheme, "file") != 0) {
        return std::string();
    }
    // Query and fragment are no part of the file's name.
    std::string text(uri);
    text = text.substr(0, text.find_first_of("?#"));
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(text.c_str(), &host, nullptr);
    const bool local = !host || g_ascii_strcasecmp(host, "localhost") == 0;
    std::string result = path && local ? std::string(path) : std::string();
    g_free(path);
    g_free(host);
    return result;
}

// The folder of ours that holds the page (the deepest); "" for none.
std::string FolderOfPage(const char* pageURI) {
    const std::string path = PathOf(pageURI);
    if (path.empty()) {
        return std::string();
    }
    // A page given as text has its base (a folder) as its URL; a page file
    // may be gone since it was shown: its folder still places it.
    std::string real = RealPath(path);
    if (real.empty()) {
        const size_t slash = path.find_last_of('/');
        real = RealPath(slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash));
    }
    std::string best;
    for (const std::string& folder : sFolders) {
        if (IsInside(real, folder) && folder.size() > best.size()) {
            best = folder;
        }
    }
    return best;
}

gboolean SendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    if (!scheme || std::strcmp(scheme, "file") != 0) {
        return FALSE;
    }
    const std::string folder = FolderOfPage(webkit_web_page_get_uri(page));
    const std::string path = PathOf(uri);
    const std::string real = path.empty() ? std::string() : RealPath(path);
    // TRUE stops the request.
    return folder.empty() || real.empty() || !IsInside(real, folder);
}

// The browser waits for a frame after each load, but a page that does not
// change paints none: asked, the page draws once more. The request runs in
// a script world of its own, out of the page's scripts' reach.
gboolean MessageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), "kestro-frame") != 0) {
        return FALSE;
    }
    // A page between two documents (its load just replaced) has no frame or
    // script context to ask: the next load's own frames follow anyway.
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("kestro");
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSCContext* context = frame ? webkit_frame_get_js_context_for_script_world(frame, world) : nullptr;
    if (!context) {
        return TRUE;
    }
    if (JSCValue* result = jsc_context_evaluate(context, "requestAnimationFrame(function () {})", -1)) {
        g_object_unref(result);
    }
    g_object_unref(context);
    return TRUE;
}

void PageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(SendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(MessageReceived), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* data) {
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** folders = g_variant_get_strv(const_cast<GVariant*>(data), &count);
        for (gsize i = 0; i < count; ++i) {
            if (folders[i][0] == '/') {
                sFolders.emplace_back(folders[i]);
            }
        }
        g_free(folders);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(PageCreated), nullptr);
}
