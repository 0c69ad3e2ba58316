/*
 * Runs HTTP requests for Lua scripts on one libcurl multi handle, turned by a timer on the host
 * run loop. Init turns the script's parameters into header lines and a body, Start puts them on an
 * easy handle, and Pump then drives the transfers. The libcurl callbacks just store data and set
 * flags; events go out after libcurl has returned, because a listener may cancel and so remove a
 * handle, which libcurl refuses inside its callbacks. A connection finishes through End, which
 * hands it to the manager's ended list, to be freed at a later turn.
 */
#include "KestroNetworkTransport.h"

#include "KestroLibrary.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LuaLibSystem.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

namespace Kestro {

namespace {

// Registry key of the metatable that marks a userdata as a request id. A Lua state needs
// InitializeRequestIdMetatable before PushRequestId gives out an id; otherwise the lookup yields
// nil and the id has no finaliser to release its shared pointer.
const char kRequestIdMetatable[] = "luaL_RequestCanceller";
// The run loop turns the transfers this often while any is live.
constexpr double kPumpInterval = 0.004;
constexpr long kMaximumRedirects = 16;
constexpr long kMaximumHostConnections = 6;

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for most negative values, which
    // bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const size_t length = std::strlen(b);
    if (a.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    // compare clamps the count to the text's length, so a text shorter than the prefix simply
    // compares unequal: "ht" against "http" gives false.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

double MediaTime() {
    return static_cast<double>(Vun_AbsoluteToMicroseconds(Vun_GetAbsoluteTime())) / 1e6;
}

// Converts text between character sets; false when either is unknown or the
// text does not convert.
bool Convert(const std::string& text, const char* from, const char* to, std::string& result) {
    // iconv_open takes the target set first, the reverse of this function's own order. The
    // descriptor has to reach iconv_close on the failed path too, so the loop below breaks rather
    // than returns.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    result.clear();
    std::string input = text;
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    bool good = true;
    // Each round converts into an empty buffer and appends what came out, even when iconv reports
    // an error. E2BIG just means that the buffer is full, so the loop goes on with the rest. An
    // invalid sequence or one cut off at the end fails the conversion, and result then holds the
    // part converted so far.
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.append(buffer, sizeof(buffer) - outLeft);
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            good = false;
            break;
        }
    }
    if (good) {
        // With a null input iconv writes the bytes that bring a stateful target set, such as
        // ISO-2022-JP, back to its initial state. Without them such text could end in the middle
        // of a shift.
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        iconv(cd, nullptr, nullptr, &out, &outLeft);
        result.append(buffer, sizeof(buffer) - outLeft);
    }
    iconv_close(cd);
    return good;
}

std::string MimeTypeOf(const std::string& contentType) {
    // With no semicolon find gives npos and substr takes the whole text. "Text/HTML; charset=x"
    // becomes "text/html".
    return Lower(Trim(contentType.substr(0, contentType.find(';'))));
}

std::string NewUUID() {
    uuid_t id;
    uuid_generate(id);
    // Room for the 36 characters of a UUID's text and the closing null.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

// Gives the first header of that name, compared without case, or null. The pointer leads into the
// vector, so it must not be kept across a change to it.
const std::pair<std::string, std::string>* FindHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                                                      const char* name) {
    for (const auto& header : headers) {
        if (EqualsNoCase(header.first, name)) {
            return &header;
        }
    }
    return nullptr;
}

// The file a KestroFileSpec's path led to when it was checked, for reading.
std::FILE* OpenWithoutLinks(const KestroFileSpec& spec) {
    const int folder = OpenFolderWithoutLinks(spec.fResolvedFolder);
    if (folder < 0) {
        return nullptr;
    }
    // The folder walk covers only the components before the name; O_NOFOLLOW makes this open fail
    // when the name itself is a link. The folder's descriptor is needed just for this call.
    const int fd = openat(folder, spec.fResolvedName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds, so after a failure it still has to
    // be closed here.
    if (!file && fd >= 0) {
        close(fd);
    }
    return file;
}

// A line break inside a header's name or value would end the line early and turn the rest into a
// further header. KestroURLRequest::Init refuses such headers by this test.
bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

// ----------------------------------------------------------------------------
// Content helpers

std::string getContentTypeEncoding(const std::string& contentType) {
    // Looks at each part between semicolons and lets the last charset win. The parameter's name is
    // matched without case while the value keeps its own: text/html; Charset="UTF-8" gives UTF-8
    // with the quotes removed. The result is empty when no charset is named.
    std::string name;
    size_t start = 0;
    while (start <= contentType.size()) {
        size_t end = contentType.find(';', start);
        if (end == std::string::npos) {
            end = contentType.size();
        }
        const std::string part = Trim(contentType.substr(start, end - start));
        if (StartsWith(Lower(part), "charset=")) {
            name = part.substr(8);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
        }
        start = end + 1;
    }
    return name;
}

bool isContentTypeXML(const std::string& mimeType) {
    const std::string type = Lower(mimeType);
    if (StartsWith(type, "text/xml") || StartsWith(type, "application/xml") || StartsWith(type, "application/xhtml")) {
        return true;
    }
    // Catches types built on XML by their suffix, such as application/atom+xml.
    return StartsWith(type, "application/") && type.size() > 4 && type.compare(type.size() - 4, 4, "+xml") == 0;
}

bool isContentTypeHTML(const std::string& mimeType) {
    const std::string type = Lower(mimeType);
    return StartsWith(type, "text/html") || StartsWith(type, "application/xhtml");
}

bool isContentTypeText(const std::string& mimeType) {
    // A body without a type is no text, so DidFinishLoading hands it over as bytes unless the
    // header names a charset.
    if (mimeType.empty()) {
        return false;
    }
    const std::string type = Lower(mimeType);
    static const char* const kTextPrefixes[] = {"text/",
                                                "application/json",
                                                "application/javascript",
                                                "application/x-javascript",
                                                "application/ecmascript",
                                                "application/x-www-form-urlencoded"};
    for (const char* prefix : kTextPrefixes) {
        if (StartsWith(type, prefix)) {
            return true;
        }
    }
    return isContentTypeXML(type) || isContentTypeHTML(type);
}

namespace {

bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsNameCharacter(char c) {
    return IsWordCharacter(c) || c == '-';
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Whether text holds word (lower case) at at, compared without case.
bool HasWordAt(const std::string& text, size_t at, const char* word) {
    const size_t length = std::strlen(word);
    // at is compared with the size first, so that the subtraction cannot wrap around.
    if (at > text.size() || text.size() - at < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) {
            return false;
        }
    }
    return true;
}

// Whether a word starts at at: the character before it is no word character.
bool StartsWord(const std::string& text, size_t at) {
    return at == 0 || !IsWordCharacter(text[at - 1]);
}

// Whether word (lower case) stands at at as a whole word at its end.
bool HasWholeWordAt(const std::string& text, size_t at, const char* word) {
    const size_t end = at + std::strlen(word);
    // HasWordAt has to run first: it proves that end lies within the text, which makes reading
    // text[end] valid. What stands before the word is not looked at; StartsWord is for that.
    return HasWordAt(text, at, word) && (end == text.size() || !IsWordCharacter(text[end]));
}

// The name between quotes at at, or empty.
std::string QuotedName(const std::string& text, size_t at) {
    if (at >= text.size() || !IsQuote(text[at])) {
        return std::string();
    }
    size_t end = at + 1;
    while (end < text.size() && IsNameCharacter(text[end])) {
        ++end;
    }
    // The name is refused when it is empty, when the text ends first, or when something other than
    // a quote stops it, so a quoted "utf 8" with its space gives nothing.
    if (end == at + 1 || end == text.size() || !IsQuote(text[end])) {
        return std::string();
    }
    return text.substr(at + 1, end - at - 1);
}

// The value of the last attribute (lower case, with its "=") with a quoted
// name between from and end.
std::string LastQuotedAttribute(const std::string& text, size_t from, size_t end, const char* attribute) {
    std::string found;
    // The caller passes the position of the tag's '>' as end. That is no name character, so a name
    // that begins before it cannot run past it. StartsWord keeps "charset=" from matching inside
    // "mycharset=", and a match without a quoted name leaves an earlier find in place.
    for (size_t at = from; at < end; ++at) {
        if (HasWordAt(text, at, attribute) && StartsWord(text, at)) {
            std::string name = QuotedName(text, at + std::strlen(attribute));
            if (!name.empty()) {
                found = std::move(name);
            }
        }
    }
    return found;
}

// The tag that opens with the whole word opening (lower case) and holds a
// quoted attribute, the last one of the first such tag: each stretch up to a
// '>' is looked at once, so the scan is linear in the text. A tag that never
// closes declares nothing.
std::string DeclaredInTag(const std::string& text, const char* opening, const char* attribute) {
    for (size_t start = 0; start < text.size();) {
        // For <?xml version="1.0" encoding="ISO-8859-1"?> the first stretch runs up to the '>',
        // the word xml stands at 2, and the search from 5 onwards finds ISO-8859-1.
        const size_t close = text.find('>', start);
        if (close == std::string::npos) {
            break;
        }
        for (size_t at = start; at < close; ++at) {
            if (HasWholeWordAt(text, at, opening)) {
                // A later opening in the same stretch sees less of it.
                std::string name = LastQuotedAttribute(text, at + std::strlen(opening), close, attribute);
                if (!name.empty()) {
                    return name;
                }
                break;
            }
        }
        start = close + 1;
    }
    return std::string();
}

// The charset of the first meta tag that declares its content type, as in
// <meta http-equiv="Content-Type" content="text/html; charset=NAME">.
std::string DeclaredByContentTypeMeta(const std::string& text) {
    static const char kEquiv[] = "http-equiv=";
    static const char kContentType[] = "content-type";
    static const char kCharset[] = "charset=";
    for (size_t start = 0; start < text.size();) {
        // DeclaredInTag misses this form because charset= sits inside the content value with no
        // quote right after it. A stretch up to a '>' is handled in three steps: find the meta
        // opening, find an http-equiv that names content-type, then read the charset.
        const size_t close = text.find('>', start);
        if (close == std::string::npos) {
            break;
        }
        size_t tag = std::string::npos;
        for (size_t at = start; at < close && tag == std::string::npos; ++at) {
            if (HasWholeWordAt(text, at, "<meta")) {
                tag = at;
            }
        }
        bool declares = false;
        // With no meta in the stretch the loop starts at close and does nothing; otherwise it
        // starts after the five characters of "<meta". Both quotes around content-type must lie
        // before close, so the value has to end inside this tag.
        for (size_t at = tag == std::string::npos ? close : tag + 5; at < close && !declares; ++at) {
            const size_t quote = at + std::strlen(kEquiv);
            const size_t endQuote = quote + 1 + std::strlen(kContentType);
            declares = HasWordAt(text, at, kEquiv) && StartsWord(text, at) && quote < close && IsQuote(text[quote]) &&
                       HasWordAt(text, quote + 1, kContentType) && endQuote < close && IsQuote(text[endQuote]);
        }
        if (declares) {
            // The first charset= in the tag whose name ends at a word's edge.
            for (size_t at = tag; at < close; ++at) {
                if (!HasWordAt(text, at, kCharset) || !StartsWord(text, at)) {
                    continue;
                }
                const size_t first = at + std::strlen(kCharset);
                size_t end = first;
                while (end < text.size() && IsNameCharacter(text[end])) {
                    ++end;
                }
                // Steps back from the longest run of name characters to a place where a word
                // character meets another kind. If the run is utf-8- and a quote follows, its end
                // lies between '-' and the quote, which is no edge; one step back lies between 8
                // and '-', so utf-8 is returned.
                for (; end > first; --end) {
                    const bool after = end < text.size() && IsWordCharacter(text[end]);
                    if (IsWordCharacter(text[end - 1]) != after) {
                        return text.substr(first, end - first);
                    }
                }
            }
            // A declaring tag without a usable charset ends the search, and later tags are not
            // tried.
            return std::string();
        }
        start = close + 1;
    }
    return std::string();
}

} // namespace

std::string getEncodingFromContent(const std::string& text, const std::string& mimeType) {
    // XHTML counts as both XML and HTML, so its XML declaration is tried first and its meta tags
    // after that. For other XML the HTML test below ends the search with an empty name.
    if (isContentTypeXML(mimeType)) {
        const std::string name = DeclaredInTag(text, "xml", "encoding=");
        if (!name.empty()) {
            return name;
        }
    }
    if (!isContentTypeHTML(mimeType)) {
        return std::string();
    }
    const std::string name = DeclaredInTag(text, "<meta", "charset=");
    return name.empty() ? DeclaredByContentTypeMeta(text) : name;
}

bool IsKnownCharset(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    // Opening a converter serves as the lookup, so the answer depends on the sets that the
    // platform's iconv supports. It is the same kind of open that Convert makes when the name is
    // its source.
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    return true;
}

std::string RedactURL(const std::string& url) {
    // Drops the query and fragment first, as they may hold private values and could contain a
    // "://" or an '@' that would mislead the steps below.
    std::string result = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = result.find("://");
    if (scheme != std::string::npos) {
        const size_t hostStart = scheme + 3;
        const size_t pathStart = result.find('/', hostStart);
        const size_t at = result.rfind('@', pathStart == std::string::npos ? result.size() : pathStart);
        if (at != std::string::npos && at >= hostStart) {
            result.erase(hostStart, at + 1 - hostStart);
        }
    }
    return result;
}

// ----------------------------------------------------------------------------
// Parameters, callback, canceller

int NetworkRequestParameters::DirectionFromString(const char* text) {
    const std::string value = Lower(text ? text : "");
    if (value == "upload") {
        return kUpload;
    }
    if (value == "download") {
        return kDownload;
    }
    if (value == "none") {
        return kNone;
    }
    return kUnknown;
}

const char* NetworkRequestParameters::DirectionToString(int direction) {
    switch (direction) {
        case kUpload: return "Upload";
        case kDownload: return "Download";
        case kNone: return "None";
        default: return "UNKNOWN";
    }
}

LuaCallback::LuaCallback(lua_State* L, int listenerIndex) : fL(L) {
    // listenerIndex counts on L's own stack, so the reference is taken through L before fL may
    // change. L can be a coroutine that is collected before the request ends, while the stored
    // state is used for every later event.
    fListener.Set(L, listenerIndex);
    if (lua_State* main = KestroLuaGetKestroThread(L)) {
        // The reference lives in the registry, which every thread shares.
        fL = main;
    }
}

LuaCallback::~LuaCallback() {
    Invalidate();
}

void LuaCallback::Invalidate() {
    // Clearing fL makes a second call, such as the destructor's, do nothing. It also makes Send
    // refuse from then on, so a connection can outlive its listener.
    if (fL) {
        fListener.Release(fL);
        fL = nullptr;
    }
}

bool LuaCallback::Send(const char* phase) {
    if (!fL) {
        return false;
    }
    // This only decides whether a notification is due; the connection builds the event. A phase
    // that differs from the last one passes at once, so "ended" is not held back by a recent
    // "progress". A refused notification changes no field, so the interval counts from the last
    // one let through.
    const double now = MediaTime();
    const double interval = static_cast<double>(fMinNotificationIntervalMs / 1000);
    if (fLastNotificationPhase == phase && now < fLastNotificationTime + interval) {
        return false;
    }
    fLastNotificationPhase = phase;
    fLastNotificationTime = now;
    return true;
}

bool NSRequestCanceller::Cancel() {
    // The flag is set before the connection is told, because KestroURLConnection::Send tests it
    // and stays silent. After the connection has ended fConnection is null and the call does
    // nothing, yet it still returns true.
    if (fConnection && !fIsCancelled) {
        fIsCancelled = true;
        fConnection->Cancel();
    }
    return true;
}

namespace {

using CancellerBox = std::shared_ptr<NSRequestCanceller>;

int RequestIdEqual(lua_State* L) {
    // PushRequestId makes a new userdata each time, so two ids of one request are different Lua
    // objects. Comparing the canceller behind them makes them equal. A value that is no request id
    // raises a Lua error here.
    auto* a = static_cast<CancellerBox*>(luaL_checkudata(L, 1, kRequestIdMetatable));
    auto* b = static_cast<CancellerBox*>(luaL_checkudata(L, 2, kRequestIdMetatable));
    lua_pushboolean(L, a->get() == b->get());
    return 1;
}

// The box is left empty, not destroyed: a script can call the finaliser by
// hand, and the collector calls it again later. An empty box holds nothing
// to free, so its memory may go without its destructor.
int RequestIdCollect(lua_State* L) {
    auto* box = static_cast<CancellerBox*>(luaL_checkudata(L, 1, kRequestIdMetatable));
    box->reset();
    return 0;
}

} // namespace

void InitializeRequestIdMetatable(lua_State* L) {
    // No "__index": a request id has no methods, and its metatable's
    // functions are no business of scripts.
    if (luaL_newmetatable(L, kRequestIdMetatable)) {
        lua_pushcfunction(L, &RequestIdEqual);
        lua_setfield(L, -2, "__eq");
        lua_pushcfunction(L, &RequestIdCollect);
        lua_setfield(L, -2, "__gc");
    }
    // luaL_newmetatable leaves a table on the stack whether it made one or found one registered,
    // so the pop belongs to both cases and a repeated call changes nothing.
    lua_pop(L, 1);
}

void PushRequestId(lua_State* L, const std::shared_ptr<NSRequestCanceller>& canceller) {
    void* memory = lua_newuserdata(L, sizeof(CancellerBox));
    // Lua hands out raw memory, so the shared pointer is constructed in place. The metatable is
    // set only after that, so the finaliser cannot meet a box that was never constructed.
    new (memory) CancellerBox(canceller);
    luaL_getmetatable(L, kRequestIdMetatable);
    lua_setmetatable(L, -2);
}

std::shared_ptr<NSRequestCanceller> ToRequestCanceller(lua_State* L, int index) {
    void* memory = lua_touserdata(L, index);
    // Unlike luaL_checkudata this raises no error: a value that is no userdata, or has another
    // metatable, gives null. An id whose finaliser was called by hand gives null too, so callers
    // must test the result.
    if (!memory || !lua_getmetatable(L, index)) {
        return nullptr;
    }
    luaL_getmetatable(L, kRequestIdMetatable);
    const bool matches = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return matches ? *static_cast<CancellerBox*>(memory) : nullptr;
}

// ----------------------------------------------------------------------------
// Request

bool KestroURLRequest::Init(const NetworkRequestParameters& parameters, std::string& error) {
    // Anything below one second, zero and negative values included, becomes 30 seconds.
    fTimeout = parameters.fTimeout >= 1 ? parameters.fTimeout : 30.0;
    std::string textEncoding = "UTF-8";
    for (const auto& header : parameters.fRequestHeaders) {
        std::string value = header.second;
        if (HasLineBreak(header.first) || HasLineBreak(value)) {
            // A refused header does not fail Init. The text waits in fHeaderProblem until
            // DeliverPending fails the request with it; with several such headers the last one's
            // text is kept.
            fHeaderProblem = "Request header \"" + RedactURL(header.first) + "\" contains a line break";
            continue;
        }
        if (EqualsNoCase(header.first, "Content-Type") && parameters.fIsBodyTypeText) {
            const std::string charset = getContentTypeEncoding(value);
            if (!charset.empty()) {
                // The text body must be sent in the charset that its header promises, so an
                // unknown one fails Init at once with a message. A known one becomes the encoding
                // for the conversion further down.
                if (!IsKnownCharset(charset)) {
                    char text[512];
                    std::snprintf(text, sizeof(text),
                                  "Caller specified an unsupported character encoding in Content-Type charset, was: %s",
                                  charset.c_str());
                    error = text;
                    return false;
                }
                textEncoding = charset;
            } else {
                // A text body without a named charset is sent as UTF-8, and the header is made to
                // say so.
                value += "; charset=UTF-8";
            }
        }
        fHeaderLines.push_back(header.first + ": " + value);
    }
    const std::string method = Lower(parameters.fMethod);
    // For other methods the body is dropped without an error, even when the parameters hold one.
    const bool mayHaveBody = method == "put" || method == "post" || method == "patch";
    if (!mayHaveBody || parameters.fBodyKind == NetworkRequestParameters::kNoBody) {
        return true;
    }
    fHasBody = true;
    switch (parameters.fBodyKind) {
        case NetworkRequestParameters::kFileBody:
            fBodyFromFile = true;
            fBodyPath = parameters.fRequestBodyFile.fFullPath;
            // The size is taken from the parameters and not measured here. Start announces it to
            // libcurl as the number of bytes to send.
            fBodySize = parameters.fRequestBodySize;
            break;
        case NetworkRequestParameters::kTextBody:
            // The text is taken as UTF-8, so that charset needs no conversion. Any other is
            // converted before the size is taken, since fBodySize has to count the bytes sent: "é"
            // is two bytes in UTF-8 but one in ISO-8859-1.
            if (Lower(textEncoding) == "utf-8" || Lower(textEncoding) == "utf8") {
                fBody = parameters.fRequestBody;
            } else if (!Convert(parameters.fRequestBody, "UTF-8", textEncoding.c_str(), fBody)) {
                // Text the charset cannot hold goes as it is.
                fBody = parameters.fRequestBody;
            }
            fBodySize = static_cast<int64_t>(fBody.size());
            break;
        default:
            fBody = parameters.fRequestBody;
            fBodySize = static_cast<int64_t>(fBody.size());
            break;
    }
    return true;
}

// ----------------------------------------------------------------------------
// Connection

KestroURLConnection::KestroURLConnection(KestroURLRequest request,
                                         std::unique_ptr<NetworkRequestParameters> parameters,
                                         ConnectionManager& manager)
    : fRequestParameters(std::move(parameters)), fConnectionManager(&manager), fRequest(std::move(request)) {
    fNetworkRequestState.fRequestURL = fRequestParameters->fRequestURL;
    fNetworkRequestState.fIsDebug = fRequestParameters->fIsDebug;
    if (fRequestParameters->fIsDebug) {
        fNetworkRequestState.fDebugValues["isDebug"] = "true";
    }
    fNetworkRequestState.fRequestCanceller = std::make_shared<NSRequestCanceller>();
    // The canceller holds a plain pointer back and can outlive this connection, since request ids
    // in Lua share it. That is why End and the destructor clear the pointer.
    fNetworkRequestState.fRequestCanceller->fConnection = this;
}

KestroURLConnection::~KestroURLConnection() {
    // The order matters: the handle leaves the multi handle before its cleanup, and the header
    // list is freed after that because the easy handle refers to it without a copy. The manager
    // and its multi handle must still exist here.
    if (fHandle) {
        curl_multi_remove_handle(fConnectionManager->GetMulti(), fHandle);
        curl_easy_cleanup(fHandle);
    }
    curl_slist_free_all(fHeaderList);
    if (fBodyFile) {
        std::fclose(fBodyFile);
    }
    DiscardTemporaryFile();
    if (fNetworkRequestState.fRequestCanceller) {
        fNetworkRequestState.fRequestCanceller->fConnection = nullptr;
    }
}

bool KestroURLConnection::reportErrors() const {
    // The engine reaches no online services of its own, so every failure is
    // reported.
    return true;
}

bool KestroURLConnection::Start() {
    fHandle = curl_easy_init();
    if (!fHandle) {
        // fHeaderProblem also carries this failure. With fStarted set, a turn of the run loop
        // reaches DeliverPending, which reports the text as the request's error.
        fRequest.fHeaderProblem = "The request could not be started";
        fStarted = true;
        return false;
    }
    const NetworkRequestParameters& p = *fRequestParameters;
    // Pump gets from a finished transfer back to its connection through this pointer.
    curl_easy_setopt(fHandle, CURLOPT_PRIVATE, this);
    curl_easy_setopt(fHandle, CURLOPT_URL, p.fRequestURL.c_str());
    // Redirects are held to the same two protocols as the first URL, so a server cannot lead the
    // transfer to a local file.
    curl_easy_setopt(fHandle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(fHandle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(fHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(fHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(fHandle, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps this address and writes its detailed message there, so the buffer must last as
    // long as the handle. Pump passes it to Complete.
    curl_easy_setopt(fHandle, CURLOPT_ERRORBUFFER, fErrorBuffer);
    curl_easy_setopt(fHandle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(fHandle, CURLOPT_USERAGENT, "Kestro");
    curl_easy_setopt(fHandle, CURLOPT_FOLLOWLOCATION, p.fHandleRedirects ? 1L : 0L);
    curl_easy_setopt(fHandle, CURLOPT_MAXREDIRS, kMaximumRedirects);
    // The timeout is an idle one: a long download that keeps moving goes on.
    const long timeout = static_cast<long>(fRequest.fTimeout);
    curl_easy_setopt(fHandle, CURLOPT_CONNECTTIMEOUT, timeout);
    // Less than one byte per second for timeout seconds ends the transfer. The cast drops the
    // fraction, so 2.9 counts as 2; Init keeps the value at 1 or more, and a zero here would turn
    // the check off.
    curl_easy_setopt(fHandle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(fHandle, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(fHandle, CURLOPT_HEADERFUNCTION, &KestroConnectionDelegate::HeaderCallback);
    curl_easy_setopt(fHandle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(fHandle, CURLOPT_WRITEFUNCTION, &KestroConnectionDelegate::WriteCallback);
    curl_easy_setopt(fHandle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(fHandle, CURLOPT_XFERINFOFUNCTION, &KestroConnectionDelegate::ProgressCallback);
    curl_easy_setopt(fHandle, CURLOPT_XFERINFODATA, this);
    // Progress reporting is off by default in libcurl, and ProgressCallback would not be called
    // without this.
    curl_easy_setopt(fHandle, CURLOPT_NOPROGRESS, 0L);

    const std::string method = Lower(p.fMethod);
    // A POST, PATCH or PUT without a body announces a length of zero instead of leaving the length
    // unknown.
    const curl_off_t size = fRequest.fHasBody ? fRequest.fBodySize : 0;
    if (method == "get") {
        curl_easy_setopt(fHandle, CURLOPT_HTTPGET, 1L);
    } else if (method == "head") {
        // Setting HEAD as a custom method word would leave libcurl waiting for a body that never
        // comes; this option tells it that none follows.
        curl_easy_setopt(fHandle, CURLOPT_NOBODY, 1L);
    } else if (method == "post" || method == "patch") {
        // No post fields are set, so libcurl asks ReadCallback for the body. PATCH is sent the
        // same way and differs only in the method word.
        curl_easy_setopt(fHandle, CURLOPT_POST, 1L);
        curl_easy_setopt(fHandle, CURLOPT_POSTFIELDSIZE_LARGE, size);
        if (method == "patch") {
            curl_easy_setopt(fHandle, CURLOPT_CUSTOMREQUEST, "PATCH");
        }
    } else if (method == "put") {
        curl_easy_setopt(fHandle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(fHandle, CURLOPT_INFILESIZE_LARGE, size);
    } else {
        curl_easy_setopt(fHandle, CURLOPT_CUSTOMREQUEST, p.fMethod.c_str());
    }
    if (method == "post" || method == "patch" || method == "put") {
        curl_easy_setopt(fHandle, CURLOPT_READFUNCTION, &KestroConnectionDelegate::ReadCallback);
        curl_easy_setopt(fHandle, CURLOPT_READDATA, this);
    }
    if (fRequest.fBodyFromFile) {
        fBodyFile = OpenWithoutLinks(p.fRequestBodyFile);
    }
    // A name with nothing after its colon removes the header that libcurl would add itself, so a
    // large body goes out without first waiting for a 100 Continue answer. The list is not copied
    // and has to last as long as the transfer.
    fHeaderList = curl_slist_append(fHeaderList, "Expect:");
    for (const std::string& line : fRequest.fHeaderLines) {
        fHeaderList = curl_slist_append(fHeaderList, line.c_str());
    }
    curl_easy_setopt(fHandle, CURLOPT_HTTPHEADER, fHeaderList);

    // An upload knows its size already, so "began" goes out before the transfer is added. A
    // download's "began" waits for the response headers in DidReceiveResponse.
    if (p.fProgressDirection == NetworkRequestParameters::kUpload) {
        fNetworkRequestState.fBytesEstimated = p.fRequestBodySize;
        Send("began");
    }
    // Pump passes over a connection until this is set, so a nested turn cannot drive one that is
    // still being set up. The listener may have cancelled during "began"; fEnded is then set, and
    // the handle must not join the multi handle any more.
    fStarted = true;
    if (fEnded) {
        return true;
    }
    // A refused header fails the request at the run loop's next turn, after
    // the script has its request id.
    if (fRequest.fHeaderProblem.empty() && !(fRequest.fBodyFromFile && !fBodyFile)) {
        curl_multi_add_handle(fConnectionManager->GetMulti(), fHandle);
    }
    return true;
}

void KestroURLConnection::Cancel() {
    // While the listener handles "ended" the phase is set but fEnded is not. A cancel from there
    // is left alone, because End follows as soon as the event returns.
    if (fEnded || fNetworkRequestState.fPhase == "ended") {
        return;
    }
    End();
}

void KestroURLConnection::Invalidate() {
    if (fRequestParameters->fLuaCallback) {
        fRequestParameters->fLuaCallback->Invalidate();
    }
}

void KestroURLConnection::Send(const char* phase) {
    // The phase is recorded even when no event goes out, since Cancel relies on it. The event is
    // held back when there is no callback, when the request is cancelled, or when the callback's
    // interval has not passed.
    fNetworkRequestState.fPhase = phase;
    LuaCallback* callback = fRequestParameters->fLuaCallback.get();
    const std::shared_ptr<NSRequestCanceller>& canceller = fNetworkRequestState.fRequestCanceller;
    if (!callback || (canceller && canceller->fIsCancelled) || !callback->Send(phase)) {
        return;
    }
    lua_State* L = callback->GetState();
    const NetworkRequestState& s = fNetworkRequestState;
    // The event table stays on the stack while its fields are filled. Each lua_setfield takes off
    // the value pushed before it, so -2 is the event again, or the inner table while one is being
    // filled; a push without its setfield would shift everything after it.
    KestroLuaNewEvent(L, s.fName.c_str());
    lua_pushboolean(L, s.fIsError);
    lua_setfield(L, -2, "isError");
    lua_pushstring(L, s.fPhase.c_str());
    lua_setfield(L, -2, "phase");
    if (s.fHasResponseHeaders) {
        lua_newtable(L);
        for (const auto& header : s.fResponseHeaders) {
            lua_pushlstring(L, header.second.data(), header.second.size());
            lua_setfield(L, -2, header.first.c_str());
        }
        lua_setfield(L, -2, "responseHeaders");
    }
    if (s.fResponseKind != NetworkRequestState::kNoResponse) {
        lua_pushstring(L, s.fResponseType.c_str());
        lua_setfield(L, -2, "responseType");
        if (s.fResponseKind == NetworkRequestState::kFileResponse) {
            lua_createtable(L, 0, 3);
            lua_pushstring(L, s.fResponseFile.fFilename.c_str());
            lua_setfield(L, -2, "filename");
            lua_pushlightuserdata(L, s.fResponseFile.fBaseDirectory);
            lua_setfield(L, -2, "baseDirectory");
            lua_pushstring(L, s.fResponseFile.fFullPath.c_str());
            lua_setfield(L, -2, "fullPath");
        } else {
            // The length is passed along because a binary body may hold null bytes, at which
            // lua_pushstring would stop.
            lua_pushlstring(L, s.fResponse.data(), s.fResponse.size());
        }
        lua_setfield(L, -2, "response");
    }
    lua_pushnumber(L, static_cast<lua_Number>(s.fStatus));
    lua_setfield(L, -2, "status");
    lua_pushstring(L, s.fRequestURL.c_str());
    lua_setfield(L, -2, "url");
    PushRequestId(L, s.fRequestCanceller);
    lua_setfield(L, -2, "requestId");
    lua_pushnumber(L, static_cast<lua_Number>(s.fBytesTransferred));
    lua_setfield(L, -2, "bytesTransferred");
    lua_pushnumber(L, static_cast<lua_Number>(s.fBytesEstimated));
    lua_setfield(L, -2, "bytesEstimated");
    if (s.fIsDebug) {
        lua_newtable(L);
        for (const auto& value : s.fDebugValues) {
            lua_pushstring(L, value.second.c_str());
            lua_setfield(L, -2, value.first.c_str());
        }
        lua_setfield(L, -2, "debug");
    }
    // The listener may cancel this request: callers check fEnded after this.
    PluginEvents::Send(L, callback->GetListener());
}

size_t KestroConnectionDelegate::HeaderCallback(char* buffer, size_t size, size_t count, void* self) {
    auto* c = static_cast<KestroURLConnection*>(self);
    const size_t length = size * count;
    // libcurl calls this once per header line, the blank line at a block's end included. Returning
    // less than length stops the transfer, and fFailure keeps the reason for Complete. The byte
    // count is not reset at a new block, so the responses of a redirect chain share one limit.
    c->fHeaderBytes += length;
    if (c->fHeaderBytes > kMaximumResponseHeaderBytes) {
        c->fFailure = "The response's header fields are larger than the limit of " +
                      std::to_string(kMaximumResponseHeaderBytes / 1024) + " KB";
        return 0;
    }
    std::string line(buffer, length);
    if (StartsWith(line, "HTTP/")) {
        // A status line opens a new block, as after a redirect or an interim answer, so the fields
        // of the block before are dropped. In "HTTP/1.1 404 Not Found" the space is at 8, and
        // strtol reads 404 and stops.
        c->fBlockHeaders.clear();
        c->fBlockHeaderIndex.clear();
        const size_t space = line.find(' ');
        c->fResponseStatus = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        return length;
    }
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) {
        const long status = c->fResponseStatus;
        // A 1xx answer is followed by another block and is never final. A redirect is passed over
        // only when it has a location field; without one there is nothing to follow, and it is
        // reported as the response itself.
        bool final = status >= 200;
        if (final && c->fRequestParameters->fHandleRedirects &&
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            c->fBlockHeaderIndex.count("location")) {
            final = false; // the transfer follows it
        }
        if (final) {
            if (c->fResponseReported) {
                // A second response on the same connection starts over.
                c->DiscardTemporaryFile();
                c->fData.clear();
                c->fResponseReported = false;
            }
            c->fResponseComplete = true;
            c->fNetworkRequestState.fResponseHeaders = c->fBlockHeaders;
        }
        return length;
    }
    const size_t colon = trimmed.find(':');
    if (colon != std::string::npos && trimmed[0] != ' ' && trimmed[0] != '\t') {
        // Repeated names count as well, and the count runs on over all blocks of the transfer.
        if (++c->fHeaderFields > kMaximumResponseHeaderFields) {
            c->fFailure = "The response has more than " + std::to_string(kMaximumResponseHeaderFields) +
                          " header fields";
            return 0;
        }
        std::string name = Trim(trimmed.substr(0, colon));
        std::string value = Trim(trimmed.substr(colon + 1));
        // A name seen before takes the value after its first one.
        const auto found = c->fBlockHeaderIndex.emplace(Lower(name), c->fBlockHeaders.size());
        // emplace leaves an existing entry alone, so the index leads to the first field of that
        // name whatever its case. "X-A: 1" followed by "x-a: 2" leaves one field, X-A, with the
        // value "1, 2".
        if (!found.second) {
            std::string& joined = c->fBlockHeaders[found.first->second].second;
            joined += ", ";
            joined += value;
            return length;
        }
        c->fBlockHeaders.emplace_back(std::move(name), std::move(value));
    }
    return length;
}

size_t KestroConnectionDelegate::WriteCallback(char* buffer, size_t size, size_t count, void* self) {
    auto* c = static_cast<KestroURLConnection*>(self);
    const size_t length = size * count;
    if (!c->fFailure.empty()) {
        return 0;
    }
    // The limit is tested before the block is taken, so a turn can pass it by up to one block. It
    // keeps a fast transfer from holding the run loop for long.
    if (c->fTurnBytes >= kMaximumBytesPerTurn) {
        // The rest waits for the next turn (the transfer keeps it).
        c->fPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Only a 200 response goes to the file. Another status, such as a 404 page, is gathered in
    // memory, and the destination keeps its content. A negative descriptor means that no file is
    // open yet, so the first block creates it.
    if (c->fTempFile.Descriptor() < 0 && c->fResponseStatus == 200 && c->fRequestParameters->fResponse) {
        if (!c->OpenTemporaryFile()) {
            return 0;
        }
    }
    int64_t total = 0;
    if (c->fTempFile.Descriptor() >= 0) {
        if (!c->WriteToTemporaryFile(buffer, length)) {
            return 0;
        }
        total = c->fTempFileSize;
    } else {
        // Tested before the append, so fData never grows past the limit. What was gathered is
        // given up at once, as the failed request will not deliver it.
        if (static_cast<int64_t>(c->fData.size() + length) > kMaximumResponseBodyInMemory) {
            c->fFailure = "The response is larger than the limit of " +
                          std::to_string(kMaximumResponseBodyInMemory / (1024 * 1024)) + " MB held in memory";
            c->fData.clear();
            c->fData.shrink_to_fit();
            return 0;
        }
        c->fData.append(buffer, length);
        total = static_cast<int64_t>(c->fData.size());
    }
    c->fTurnBytes += static_cast<int64_t>(length);
    if (c->fRequestParameters->fProgressDirection != NetworkRequestParameters::kUpload) {
        c->fNetworkRequestState.fBytesTransferred = total;
    }
    c->fNewData = true;
    return length;
}

size_t KestroConnectionDelegate::ReadCallback(char* buffer, size_t size, size_t count, void* self) {
    auto* c = static_cast<KestroURLConnection*>(self);
    const size_t length = size * count;
    if (c->fBodyFile) {
        const size_t read = std::fread(buffer, 1, length, c->fBodyFile);
        // fread gives 0 at the end of the file and also on an error. A plain 0 tells libcurl that
        // the body is complete, so an error needs the abort code.
        if (read == 0 && std::ferror(c->fBodyFile)) {
            return CURL_READFUNC_ABORT;
        }
        return read;
    }
    // The min keeps the subtraction from wrapping around. With a body of 10 bytes and a buffer of
    // 8, successive calls return 8, then 2, then 0, which marks the end.
    const size_t left = c->fRequest.fBody.size() - std::min(c->fBodyOffset, c->fRequest.fBody.size());
    const size_t n = std::min(left, length);
    std::memcpy(buffer, c->fRequest.fBody.data() + c->fBodyOffset, n);
    c->fBodyOffset += n;
    return n;
}

int KestroConnectionDelegate::ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t ulNow) {
    auto* c = static_cast<KestroURLConnection*>(self);
    // libcurl calls this often, even when nothing has moved, so only a changed count raises the
    // flag. A return value other than 0 would abort the transfer.
    if (c->fRequestParameters->fProgressDirection == NetworkRequestParameters::kUpload && ulNow != c->fUploaded) {
        c->fUploaded = ulNow;
        c->fNewUpload = true;
    }
    return 0;
}

std::string pathForTemporaryFileWithPrefix(const std::string& prefix, const std::string& folder) {
    // The UUID keeps two downloads into the same folder apart.
    return folder + "/" + prefix + "-" + NewUUID();
}

int OpenFolderWithoutLinks(const std::string& resolvedFolder) {
    // The walk starts at the root, so the path has to be absolute. A descriptor that is returned
    // belongs to the caller, who must close it.
    if (resolvedFolder.empty() || resolvedFolder[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    // An O_PATH descriptor serves as the starting point for openat and needs no read permission on
    // the folder. One descriptor is held at a time. For /a//b the components are a, an empty one
    // that is skipped, and b.
    int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t start = 1;
    while (folder >= 0 && start < resolvedFolder.size()) {
        size_t end = resolvedFolder.find('/', start);
        if (end == std::string::npos) {
            end = resolvedFolder.size();
        }
        const std::string component = resolvedFolder.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        // A link is no directory here: O_NOFOLLOW with O_PATH opens the link
        // itself, which O_DIRECTORY then refuses.
        const int next = openat(folder, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, and callers report why the openat failed.
        const int error = errno;
        close(folder);
        folder = next;
        errno = error;
    }
    return folder;
}

bool KestroURLConnection::OpenTemporaryFile() {
    const KestroFileSpec& destination = *fRequestParameters->fResponse;
    const auto fail = [this](int error) {
        fFailure = "The response could not be written: " + std::string(std::strerror(error));
        return false;
    };
    // Into the folder the path led to when it was checked: a link swapped
    // in since then leads nowhere.
    fTempFolder = OpenFolderWithoutLinks(destination.fResolvedFolder);
    if (fTempFolder < 0) {
        return fail(errno);
    }
    // The full path is built just to get a name from it: the file is created relative to
    // fTempFolder, so the path is not walked again. It lies beside the destination because a
    // rename cannot cross file systems.
    fTempFilePath = pathForTemporaryFileWithPrefix("download", destination.fResolvedFolder);
    fTempFileName = fTempFilePath.substr(fTempFilePath.find_last_of('/') + 1);
    if (!fTempFile.CreateAt(fTempFolder, fTempFileName.c_str(), destination.fResolvedName.c_str(), 0644)) {
        // Saved before close can change it. The fields are then reset, so a failed attempt leaves
        // no open folder behind.
        const int error = errno;
        fTempFilePath.clear();
        fTempFileName.clear();
        close(fTempFolder);
        fTempFolder = -1;
        return fail(error);
    }
    fTempFileSize = 0;
    return true;
}

bool KestroURLConnection::WriteToTemporaryFile(const char* bytes, size_t length) {
    if (!fTempFile.Write(bytes, length)) {
        fFailure = "The response could not be written: " + std::string(std::strerror(errno));
        return false;
    }
    fTempFileSize += static_cast<int64_t>(length);
    return true;
}

void KestroURLConnection::DiscardTemporaryFile() {
    // One request can pass here several times, for instance from DidFailWithError, then End, then
    // the destructor. Setting the folder to -1 keeps its descriptor from being closed twice.
    fTempFile.Discard();
    if (fTempFolder >= 0) {
        close(fTempFolder);
        fTempFolder = -1;
    }
    fTempFilePath.clear();
    fTempFileName.clear();
    fTempFileSize = 0;
}

void KestroURLConnection::DidReceiveResponse() {
    // Set before the event goes out, so that the same response is not reported again.
    fResponseReported = true;
    NetworkRequestState& s = fNetworkRequestState;
    s.fHasResponseHeaders = true;
    const int direction = fRequestParameters->fProgressDirection;
    // An upload keeps the body size from Start as its estimate. Otherwise the announced length is
    // used, with -1 for an unknown one.
    if (direction != NetworkRequestParameters::kUpload) {
        curl_off_t length = -1;
        if (CURLE_OK != curl_easy_getinfo(fHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) || length < 0) {
            length = -1;
        }
        // A compressed body's length is not the length delivered.
        const auto* encoding = FindHeader(s.fResponseHeaders, "Content-Encoding");
        if (encoding && !EqualsNoCase(encoding->second, "identity")) {
            length = -1;
        }
        s.fBytesEstimated = length;
    }
    // A download's listener sees the status from "began" on; for the other directions it is filled
    // in when the request ends.
    if (direction == NetworkRequestParameters::kDownload) {
        s.fStatus = fResponseStatus;
        Send("began");
    }
}

void KestroURLConnection::BeginTurn() {
    fTurnBytes = 0;
    if (!fPaused || !fHandle) {
        return;
    }
    // Cleared before the call below, because WriteCallback sets it again when the turn's new
    // allowance is used up as well.
    fPaused = false;
    // Hands over what the transfer kept back, through WriteCallback, which
    // may pause it again. A write that fails here is not always seen by the
    // transfer itself: the request ends at once.
    const CURLcode code = curl_easy_pause(fHandle, CURLPAUSE_CONT);
    if (code != CURLE_OK || !fFailure.empty()) {
        // The failure can show in the code, in fFailure or in both. If just the text is there, the
        // code becomes a write error, so the log does not show a success code.
        DidFailWithError(code != CURLE_OK ? code : CURLE_WRITE_ERROR,
                         fFailure.empty() ? curl_easy_strerror(code) : fFailure);
    }
}

void KestroURLConnection::DeliverPending() {
    if (fEnded) {
        return;
    }
    if (!fRequest.fHeaderProblem.empty()) {
        DidFailWithError(CURLE_BAD_FUNCTION_ARGUMENT, fRequest.fHeaderProblem);
        return;
    }
    if (fRequest.fBodyFromFile && !fBodyFile) {
        DidFailWithError(CURLE_READ_ERROR, "The body file could not be opened: " + fRequest.fBodyPath);
        return;
    }
    // The response comes before progress, so that "began" is a download's first event. fEnded is
    // read again after an event because the listener may have ended this request.
    if (fResponseComplete && !fResponseReported) {
        DidReceiveResponse();
        if (fEnded) {
            return;
        }
    }
    if (fNewUpload) {
        fNewUpload = false;
        fNetworkRequestState.fBytesTransferred = fUploaded;
        Send("progress");
        if (fEnded) {
            return;
        }
    }
    // One event covers the whole turn, however many blocks WriteCallback took. Data without a
    // reported response leaves the flag set for a later turn.
    if (fNewData && fResponseReported) {
        fNewData = false;
        if (fRequestParameters->fProgressDirection == NetworkRequestParameters::kDownload) {
            Send("progress");
        }
    }
}

void KestroURLConnection::Complete(int curlCode, const char* errorText) {
    if (fEnded) {
        return;
    }
    if (curlCode == CURLE_OK && fFailure.empty()) {
        DidFinishLoading();
        return;
    }
    std::string description = errorText && errorText[0] ? errorText : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    // A stored failure outranks libcurl's own text: when a callback stops the transfer, libcurl
    // knows only that a write failed, while fFailure holds the cause.
    if (!fFailure.empty()) {
        description = fFailure;
    }
    DidFailWithError(curlCode, description);
}

void KestroURLConnection::DidFinishLoading() {
    NetworkRequestState& s = fNetworkRequestState;
    if (fResponseComplete && !fResponseReported) {
        DidReceiveResponse();
        if (fEnded) {
            return;
        }
    }
    // An empty successful body still makes the file.
    if (fTempFile.Descriptor() < 0 && fResponseStatus == 200 && fRequestParameters->fResponse && !OpenTemporaryFile()) {
        DidFailWithError(CURLE_WRITE_ERROR, fFailure);
        return;
    }
    if (fTempFile.Descriptor() >= 0) {
        const KestroFileSpec& destination = *fRequestParameters->fResponse;
        // The file is flushed, then renamed over the destination: a reader
        // never sees it missing or half written. The rename stays in the
        // folder the file was written in, and replaces a link at the name
        // rather than its target.
        const bool moved = fTempFile.Commit();
        // Read at once, before another call can overwrite it. The request then ends as an error
        // but still carries the HTTP status, unlike in DidFailWithError, which sets -1.
        const int error = errno;
        if (!moved) {
            const std::string description = std::strerror(error);
            DiscardTemporaryFile();
            s.fIsError = true;
            s.fResponse = description;
            s.fResponseKind = NetworkRequestState::kTextResponse;
            s.fResponseType = "text";
            s.fDebugValues["errorMessage"] = description;
        } else {
            // The data now stands under the destination's name, so the call below mainly closes
            // the folder and resets the fields.
            fTempFileName.clear();
            DiscardTemporaryFile();
            s.fResponseFile = destination;
            s.fResponseKind = NetworkRequestState::kFileResponse;
            s.fResponseType = "binary";
        }
    } else {
        const auto* contentType = FindHeader(s.fResponseHeaders, "Content-Type");
        const std::string typeValue = contentType ? contentType->second : std::string();
        const std::string mimeType = MimeTypeOf(typeValue);
        // A charset in the header makes the body text whatever its type. Without one, a text type
        // is searched for its own declaration and falls back to UTF-8, while other types stay
        // bytes. An HTML page whose meta tag names ISO-8859-1 gets that charset with the source
        // "content".
        std::string charset = getContentTypeEncoding(typeValue);
        std::string source = "protocol";
        bool binary = false;
        if (charset.empty()) {
            if (!isContentTypeText(mimeType)) {
                binary = true;
            } else {
                charset = getEncodingFromContent(fData.substr(0, std::min<size_t>(fData.size(), 1000)), mimeType);
                source = "content";
                if (charset.empty()) {
                    charset = "UTF-8";
                    source = "implicit";
                }
            }
        }
        if (binary) {
            s.fResponse = fData;
            s.fResponseKind = NetworkRequestState::kBytesResponse;
            s.fResponseType = "binary";
        } else {
            // Recorded before the fallback below, so the debug values show the name that was
            // declared even when it is unknown.
            s.fDebugValues["charset"] = charset;
            s.fDebugValues["charsetSource"] = source;
            if (!IsKnownCharset(charset)) {
                charset = "UTF-8";
            }
            std::string text;
            // UTF-8 goes through the conversion as well, which checks it. A body with the byte
            // 0xFF is no valid UTF-8, so the script gets the bytes unchanged with the type
            // "binary".
            if (Convert(fData, charset.c_str(), "UTF-8", text)) {
                s.fResponse = text;
                s.fResponseKind = NetworkRequestState::kTextResponse;
                s.fResponseType = "text";
            } else {
                s.fResponse = fData;
                s.fResponseKind = NetworkRequestState::kBytesResponse;
                s.fResponseType = "binary";
            }
        }
    }
    s.fStatus = fResponseStatus;
    Send("ended");
    End();
}

void KestroURLConnection::DidFailWithError(int code, const std::string& description) {
    // The partial file is dropped before the listener hears of the failure.
    DiscardTemporaryFile();
    NetworkRequestState& s = fNetworkRequestState;
    if (reportErrors()) {
        // The log gets the shortened URL, while the event carries the full one.
        KestroLog("ERROR: network: " "network request failed: %s [%d: %s]" "\n", RedactURL(s.fRequestURL).c_str(),
                  code, description.c_str());
    }
    s.fDebugValues["errorMessage"] = description;
    s.fIsError = true;
    s.fResponse = description;
    s.fResponseKind = NetworkRequestState::kTextResponse;
    s.fResponseType = "text";
    // The status is -1 even when a status line had arrived before the failure.
    s.fStatus = -1;
    Send("ended");
    End();
}

void KestroURLConnection::End() {
    if (fEnded) {
        return;
    }
    // Set first, so that a further call returns at once. The easy handle is only taken off the
    // multi handle here, and its cleanup waits for the destructor.
    fEnded = true;
    DiscardTemporaryFile();
    if (fNetworkRequestState.fRequestCanceller) {
        fNetworkRequestState.fRequestCanceller->fConnection = nullptr;
    }
    if (fHandle) {
        curl_multi_remove_handle(fConnectionManager->GetMulti(), fHandle);
    }
    // The last step, since it moves ownership of this object to the manager's ended list.
    fConnectionManager->onEndConnection(*this);
}

// ----------------------------------------------------------------------------
// Manager

ConnectionManager::ConnectionManager(Vun::HostRunLoop* runLoop) : fRunLoop(runLoop) {
    // A static local runs libcurl's global setup once per process, however many managers are made.
    static const bool sInitialized = (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
    (void)sInitialized;
    fMulti = curl_multi_init();
    // At most a few connections to one host at a time, as the platform's URL
    // loading does; further requests wait their turn inside the multi handle.
    curl_multi_setopt(fMulti, CURLMOPT_MAX_HOST_CONNECTIONS, kMaximumHostConnections);
}

ConnectionManager::~ConnectionManager() {
    cancelAllConnections();
    // The timer's function holds a plain pointer to this manager and must not run after it is
    // gone.
    if (fTimer) {
        fTimer->Invalidate();
    }
    // The connections' destructors use the multi handle, so they have to run before it is cleaned
    // up.
    fEnded.clear();
    curl_multi_cleanup(fMulti);
}

void ConnectionManager::onStartConnection(std::unique_ptr<KestroURLConnection> connection) {
    // The list owns the connection from here on, and the first one in it starts the timer.
    fConnectionList.push_back(std::move(connection));
    UpdateTimer();
}

void ConnectionManager::onEndConnection(KestroURLConnection& connection) {
    for (auto it = fConnectionList.begin(); it != fConnectionList.end(); ++it) {
        if (it->get() == &connection) {
            // Freed at the next turn: the caller may still be inside it.
            fEnded.push_back(std::move(*it));
            fConnectionList.erase(it);
            break;
        }
    }
    UpdateTimer();
}

void ConnectionManager::cancelAllConnections() {
    while (!fConnectionList.empty()) {
        KestroURLConnection& last = *fConnectionList.back();
        // The callback is dropped first, so no listener runs during the cancelling. The reference
        // stays valid after Cancel, since the connection only moves to fEnded. Cancel does nothing
        // for one whose phase is already "ended", so the check below takes that one off; otherwise
        // the loop would not finish.
        last.Invalidate();
        last.Cancel();
        if (!fConnectionList.empty() && fConnectionList.back().get() == &last) {
            // Already ended: take it off the list all the same.
            fEnded.push_back(std::move(fConnectionList.back()));
            fConnectionList.pop_back();
        }
    }
    UpdateTimer();
}

void ConnectionManager::UpdateTimer() {
    // Without a run loop no timer is made, and turns come only from direct calls of Pump.
    if (!fRunLoop) {
        return;
    }
    // No timer runs while nothing is live. Connections in fEnded then wait for the next turn or
    // for the destructor.
    if (fConnectionList.empty()) {
        if (fTimer) {
            fTimer->Invalidate();
            fTimer.reset();
        }
        return;
    }
    if (!fTimer || !fTimer->IsValid()) {
        fTimer = fRunLoop->ScheduleTimer(kPumpInterval, true, [this](Vun::HostTimer&) { Pump(); });
    }
}

void ConnectionManager::Pump() {
    // A listener may run the run loop and so bring the timer back in here. A nested turn would
    // free ended connections that the outer turn still holds pointers to.
    if (fPumping) {
        return;
    }
    fPumping = true;
    fEnded.clear();
    // Events may start, cancel or end any connection: walk a copy, and let
    // each step see whether its connection still runs.
    std::vector<KestroURLConnection*> live;
    live.reserve(fConnectionList.size());
    for (const auto& connection : fConnectionList) {
        live.push_back(connection.get());
    }
    // live holds plain pointers. A connection that ends during this turn stays in fEnded until the
    // next one, so its address cannot be reused by one started meanwhile, and an equal pointer
    // means the same connection.
    auto stillLive = [this](KestroURLConnection* connection) {
        for (const auto& c : fConnectionList) {
            if (c.get() == connection) {
                return !connection->IsEnded();
            }
        }
        return false;
    };
    for (KestroURLConnection* connection : live) {
        if (stillLive(connection) && connection->fStarted) {
            connection->BeginTurn();
        }
    }
    int running = 0;
    // Does what can be done without waiting and runs the callbacks, which leave their flags for
    // the loop below.
    curl_multi_perform(fMulti, &running);
    // Pending events go out before the finished transfers are read, so the last block's "progress"
    // comes before "ended".
    for (KestroURLConnection* connection : live) {
        if (stillLive(connection) && connection->fStarted) {
            connection->DeliverPending();
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(fMulti, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        void* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* connection = static_cast<KestroURLConnection*>(owner);
        // The message belongs to libcurl and is lost when its handle is removed, which Complete
        // does through End. The result is therefore copied first.
        const int code = message->data.result;
        if (connection && stillLive(connection)) {
            connection->Complete(code, connection->fErrorBuffer);
        }
    }
    fPumping = false;
}

void ConnectionManager::WaitForActivity(int milliseconds) {
    int ready = 0;
    // Waits until a transfer has something to do or the time is up. It delivers nothing itself, so
    // a turn has to follow.
    curl_multi_poll(fMulti, nullptr, 0, milliseconds, &ready);
}

} // namespace Kestro
