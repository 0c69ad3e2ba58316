// The network library's HTTP transport: one libcurl easy handle per request
// in a multi handle that the main run loop drives (never blocking), so every
// event is built on the main thread. Requests speak http and https only,
// redirects included, with certificate and host verification on against the
// system's CA store.
#pragma once

#include "KestroLua.h"
#include "KestroPluginLibrary.h"
#include "Vun_File.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace Vun {
class HostRunLoop;
class HostTimer;
} // namespace Vun

namespace Kestro {

class ConnectionManager;
class KestroURLConnection;

// What a hostile server can make a request hold or do: a body kept in memory
// (counted after decompression) and the header fields of a transfer are
// capped, beyond which the request ends with an error event; a transfer hands
// over at most kMaximumBytesPerTurn bytes a turn of the run loop, so frames
// keep their pace while it streams.
constexpr int64_t kMaximumResponseBodyInMemory = 64 * 1024 * 1024;
constexpr size_t kMaximumResponseHeaderFields = 1000;
constexpr size_t kMaximumResponseHeaderBytes = 256 * 1024;
constexpr int64_t kMaximumBytesPerTurn = 1024 * 1024;

// A file a request reads its body from or saves its response to.
struct KestroFileSpec {
    bool fIsResourceFile = false;
    std::string fFilename;      // as the script gave it
    void* fBaseDirectory = nullptr; // the system directory constant
    std::string fFullPath;
    // Where the path led when it was checked: its folder with every link
    // resolved, and the name in it. A download is written there and nowhere
    // else, whatever the path leads to later.
    std::string fResolvedFolder;
    std::string fResolvedName;
};

// Opens a folder given as a path with every link resolved, one component
// at a time without following any link (O_PATH): -1 with errno when one of
// them is a link now, or missing.
int OpenFolderWithoutLinks(const std::string& resolvedFolder);

// Sends a request's events to its listener, dropping a repeat of the same
// phase within the minimum interval.
class LuaCallback {
public:
    LuaCallback(lua_State* L, int listenerIndex);
    ~LuaCallback();

    // Sends the event on top of fL's stack (popped) unless throttled.
    bool Send(const char* phase);
    // Forgets the state: nothing more is sent. The reference goes with it.
    void Invalidate();
    lua_State* GetState() const { return fL; }
    KestroLuaRef GetListener() const { return fListener.Get(); }

    std::string fLastNotificationPhase;
    int64_t fMinNotificationIntervalMs = 1000;
    double fLastNotificationTime = 0.0;

private:
    lua_State* fL;
    ListenerRef fListener;
};

struct NetworkRequestParameters {
    enum Direction { kUnknown = 0, kUpload = 1, kDownload = 2, kNone = 3 };
    enum BodyKind { kNoBody, kTextBody, kBytesBody, kFileBody };

    static int DirectionFromString(const char* text);
    static const char* DirectionToString(int direction);

    bool fIsBodyTypeText = true;
    bool fIsDebug = false;
    bool fIsValid = false;
    bool fHandleRedirects = true;
    int fProgressDirection = kNone;
    int fTimeout = 0;
    std::string fRequestURL;
    std::string fMethod;
    bool fHasRequestHeaders = false;
    std::vector<std::pair<std::string, std::string>> fRequestHeaders;
    BodyKind fBodyKind = kNoBody;
    std::string fRequestBody;     // text or bytes
    KestroFileSpec fRequestBodyFile;
    int64_t fRequestBodySize = 0;
    std::optional<KestroFileSpec> fResponse;
    std::unique_ptr<LuaCallback> fLuaCallback;
};

// Behind a request id: cancelling through it reaches the connection while it
// lives.
class NSRequestCanceller {
public:
    bool Cancel();
    bool fIsCancelled = false;
    KestroURLConnection* fConnection = nullptr;
};

struct NetworkRequestState {
    enum ResponseKind { kNoResponse, kTextResponse, kBytesResponse, kFileResponse };

    bool fIsError = false;
    std::string fName = "networkRequest";
    std::string fPhase = "began";
    int64_t fStatus = -1;
    std::string fRequestURL;
    bool fHasResponseHeaders = false;
    std::vector<std::pair<std::string, std::string>> fResponseHeaders;
    std::string fResponseType = "text";
    ResponseKind fResponseKind = kNoResponse;
    std::string fResponse;  // text or bytes
    KestroFileSpec fResponseFile;
    std::shared_ptr<NSRequestCanceller> fRequestCanceller;
    int64_t fBytesTransferred = 0;
    int64_t fBytesEstimated = 0;
    bool fIsDebug = false;
    std::map<std::string, std::string> fDebugValues;
};

// Pushes a request id (a new userdata for the canceller) onto the stack.
void PushRequestId(lua_State* L, const std::shared_ptr<NSRequestCanceller>& canceller);
// The canceller of a request id at index, or null.
std::shared_ptr<NSRequestCanceller> ToRequestCanceller(lua_State* L, int index);
void InitializeRequestIdMetatable(lua_State* L);

// The HTTP request built from the parameters; false with the reason when it
// cannot be (an unsupported charset in Content-Type).
struct KestroURLRequest {
    bool Init(const NetworkRequestParameters& parameters, std::string& error);

    double fTimeout = 30.0;
    std::vector<std::string> fHeaderLines;
    std::string fBody;         // encoded text or bytes
    bool fHasBody = false;
    bool fBodyFromFile = false;
    std::string fBodyPath;
    int64_t fBodySize = 0;
    std::string fHeaderProblem; // a line break in a header: the request fails when it starts
};

// The transfer's callbacks: they keep no state of their own and only record
// into the connection they are given (no Lua, no events: those follow the
// turn of the transfers).
class KestroConnectionDelegate {
public:
    static size_t HeaderCallback(char* buffer, size_t size, size_t count, void* connection);
    static size_t WriteCallback(char* buffer, size_t size, size_t count, void* connection);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* connection);
    static int ProgressCallback(void* connection, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);
};

class KestroURLConnection {
public:
    KestroURLConnection(KestroURLRequest request, std::unique_ptr<NetworkRequestParameters> parameters,
                        ConnectionManager& manager);
    ~KestroURLConnection();

    KestroURLConnection(const KestroURLConnection&) = delete;
    KestroURLConnection& operator=(const KestroURLConnection&) = delete;

    // Starts loading (and sends the upload direction's "began"); false when
    // the easy handle could not be made.
    bool Start();
    // No event; nothing happens once the request has ended.
    void Cancel();
    // Nothing more reaches the listener.
    void Invalidate();
    bool IsEnded() const { return fEnded; }
    // Whether failures are logged.
    bool reportErrors() const;

    const std::shared_ptr<NSRequestCanceller>& GetCanceller() const { return fNetworkRequestState.fRequestCanceller; }
    CURL* GetHandle() const { return fHandle; }

    // From the manager after each turn of the transfer: what the callbacks
    // recorded becomes events; then, when the transfer is done, the last one.
    void DeliverPending();
    void Complete(int curlCode, const char* errorText);

private:
    friend class ConnectionManager;
    friend class KestroConnectionDelegate;

    void Send(const char* phase);
    void DidReceiveResponse();
    void DidFinishLoading();
    void DidFailWithError(int code, const std::string& description);
    bool OpenTemporaryFile();
    // Every byte to the temporary file; false with fFailure set.
    bool WriteToTemporaryFile(const char* bytes, size_t length);
    void DiscardTemporaryFile();
    // Lets a transfer paused at the end of the last turn go on.
    void BeginTurn();
    void End();

    std::unique_ptr<NetworkRequestParameters> fRequestParameters;
    ConnectionManager* fConnectionManager;
    NetworkRequestState fNetworkRequestState;
    KestroURLRequest fRequest;
    CURL* fHandle = nullptr;
    struct curl_slist* fHeaderList = nullptr;
    std::FILE* fBodyFile = nullptr;
    size_t fBodyOffset = 0;
    char fErrorBuffer[256] = {0};

    // The response as the callbacks see it.
    long fResponseStatus = 0;
    std::vector<std::pair<std::string, std::string>> fBlockHeaders;
    // The lowercase names of fBlockHeaders and where each stands.
    std::unordered_map<std::string, size_t> fBlockHeaderIndex;
    size_t fHeaderFields = 0;   // of the whole transfer, redirects included
    size_t fHeaderBytes = 0;
    bool fResponseComplete = false;  // a final header block arrived
    bool fResponseReported = false;
    bool fNewData = false;
    bool fNewUpload = false;
    // Why a callback stopped the transfer (a limit, a failed write); empty
    // while nothing did.
    std::string fFailure;
    int64_t fTurnBytes = 0;     // handed over in this turn
    bool fPaused = false;
    int64_t fUploaded = 0;
    std::string fTempFilePath;
    std::string fTempFileName;
    int fTempFolder = -1;       // the destination folder, opened without links
    Vun_SafeFile fTempFile;     // the download, renamed over its destination once whole
    int64_t fTempFileSize = 0;
    std::string fData;

    bool fStarted = false;
    bool fEnded = false;
};

class ConnectionManager {
public:
    // runLoop drives the transfers; without one nothing moves until Pump is
    // called.
    explicit ConnectionManager(Vun::HostRunLoop* runLoop);
    ~ConnectionManager();

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    void onStartConnection(std::unique_ptr<KestroURLConnection> connection);
    void onEndConnection(KestroURLConnection& connection);
    // Last to first: each is invalidated, then cancelled.
    void cancelAllConnections();

    // One non-blocking turn of every transfer, then the events it produced.
    void Pump();
    // Waits up to milliseconds for socket activity (tests and benchmarks, which
    // would otherwise spin); never called from the run loop.
    void WaitForActivity(int milliseconds);
    size_t GetConnectionCount() const { return fConnectionList.size(); }
    CURLM* GetMulti() const { return fMulti; }

private:
    void UpdateTimer();

    CURLM* fMulti = nullptr;
    Vun::HostRunLoop* fRunLoop;
    std::shared_ptr<Vun::HostTimer> fTimer;
    std::vector<std::unique_ptr<KestroURLConnection>> fConnectionList;
    std::vector<std::unique_ptr<KestroURLConnection>> fEnded; // freed after the turn
    bool fPumping = false;
};

// Content helpers.
std::string getContentTypeEncoding(const std::string& contentType);
bool isContentTypeXML(const std::string& mimeType);
bool isContentTypeHTML(const std::string& mimeType);
bool isContentTypeText(const std::string& mimeType);
std::string getEncodingFromContent(const std::string& text, const std::string& mimeType);
// Whether a character set name is one the transport can convert.
bool IsKnownCharset(const std::string& name);
// "<folder>/<prefix>-<UUID>".
std::string pathForTemporaryFileWithPrefix(const std::string& prefix, const std::string& folder);
// The URL without its query, fragment and user information, for logs.
std::string RedactURL(const std::string& url);

} // namespace Kestro
