/*
 * Runs HTTP requests with libcurl, one worker thread for each transfer, and brings the results
 * back to the main thread. The delegate's Start() puts the connection in its table, the worker
 * runs Perform() and posts an Outcome, and Deliver() turns that into the response, data and finish
 * calls or the failure call, before Forget() destroys the connection. Cancelling sets an atomic
 * flag that libcurl's progress callback reads and that silences Deliver(). The table owns the
 * connections, so a pointer that comes back through the run loop is looked up there before it is
 * used.
 */
#include "Vun_CustomURLConnection.h"

#include "Vun_File.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"
#include "Vun_LuaResource.h"
#include "Vun_ServiceEvent.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace Vun {

const char CustomConnectionDelegate::kUnsupportedURLMessage[] = "unsupported URL";
const char CustomConnectionDelegate::kTimedOutMessage[] = "The request timed out.";
const char CustomConnectionDelegate::kTooLargeMessage[] = "The response is larger than the limit of 64 MB held in memory";

namespace {

// libcurl's global setup has to come before the first transfer; the flag runs it a single time
// however many delegates are made.
void InitializeCurlOnce() {
    static std::once_flag sOnce;
    std::call_once(sOnce, []() { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The scheme before "://", lowercased; empty when there is none.
std::string SchemeOf(const std::string& url) {
    const size_t end = url.find("://");
    if (end == std::string::npos) {
        return "";
    }
    std::string scheme = url.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// A URL without "://" has an empty scheme and is refused as well, while "HTTPS" in capitals passes
// because SchemeOf() lowercases it.
bool IsSpokenScheme(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    return scheme == "http" || scheme == "https";
}

// The body as it arrives, up to the most held in memory. Runs inside the
// transfer's C code, which nothing may be thrown through: a body that cannot
// be held ends the transfer as a write error.
struct Body {
    std::string& fData;
    bool fTooLarge = false;
};

// Answering fewer bytes than were offered makes libcurl abort with a write error; fTooLarge lets
// Perform() tell the size limit from a failed append. A body of exactly 67108864 bytes is still
// kept, one byte more ends the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* context) {
    auto* body = static_cast<Body*>(context);
    if (body->fData.size() + size * count > CustomConnectionDelegate::kMaximumResponseSize) {
        body->fTooLarge = true;
        return 0;
    }
    try {
        body->fData.append(data, size * count);
    } catch (const std::exception&) {
        return 0;
    }
    return size * count;
}

// A value other than zero makes libcurl abort. While no data moves, libcurl asks only about once a
// second, so a cancelled transfer may take that long to stop.
int CheckCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

// The worker's own copy of the request, so the caller's request object need not outlive the call
// that starts it.
struct Transfer {
    std::string fUrl;
    std::string fMethod;
    std::vector<std::pair<std::string, std::string>> fHeaders;
    std::optional<std::string> fBody;
    double fTimeout = CustomMutableURLRequest::kDefaultTimeout;
};

CustomConnectionDelegate::Outcome Perform(const Transfer& transfer, const std::atomic<bool>& cancelled) {
    CustomConnectionDelegate::Outcome outcome;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        outcome.fError = "the transfer could not be set up";
        return outcome;
    }
    // libcurl writes here during the transfer, so the buffer has to live as long as the handle; it
    // stays empty when there is no detail to give.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, transfer.fUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which does not work reliably in a process
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The timeout is how long the transfer may stall: to connect, or with no
    // byte moving.
    if (transfer.fTimeout > 0.0) {
        // The stall limit counts whole seconds, so it is rounded up: 2.5 gives 3 seconds here and
        // 2500 ms for connecting, and 0.4 gives 1 second and 400 ms. With a timeout of zero or
        // less no stall limit is set and libcurl's default for connecting holds.
        const long seconds = std::max(1L, static_cast<long>(std::ceil(transfer.fTimeout)));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.fTimeout * 1000.0));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (transfer.fMethod == "HEAD") {
        // HEAD needs this option and not just its name: with a custom method alone libcurl would
        // go on to wait for a body that never comes.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (transfer.fMethod == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (transfer.fMethod != "GET" && !transfer.fMethod.empty()) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, transfer.fMethod.c_str());
    }
    if (transfer.fBody) {
        // The size has to be set before the copy is made. Without it libcurl would measure the
        // body as a C string and cut it at the first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer.fBody->size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, transfer.fBody->c_str());
    } else if (transfer.fMethod == "POST") {
        // An explicit empty body; a POST without one would make libcurl ask its read callback for
        // the data.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, "");
    }
    curl_slist* headers = nullptr;
    for (const auto& header : transfer.fHeaders) {
        // The list copies each line, so the temporary string may go at once, but the list itself
        // must stay until the transfer is over.
        headers = curl_slist_append(headers, (header.first + ": " + header.second).c_str());
    }
    if (headers != nullptr) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    // The callback appends straight into the outcome, so the body is not copied once more at the
    // end.
    Body body{outcome.fData};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Success means that the exchange was completed, whatever the server answered: a 404 arrives
    // here as a success with status 404. The size flag is tested ahead of the other codes because
    // that case would otherwise show up as a plain write error.
    if (code == CURLE_OK) {
        outcome.fSucceeded = true;
        outcome.fStatus = status > 0 ? status : -1;
    } else if (body.fTooLarge) {
        outcome.fData.clear();
        outcome.fError = CustomConnectionDelegate::kTooLargeMessage;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        outcome.fError = CustomConnectionDelegate::kTimedOutMessage;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        outcome.fError = CustomConnectionDelegate::kUnsupportedURLMessage;
    } else {
        outcome.fError = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return outcome;
}

// Writes the bytes beside the path and renames them into place, so that the
// path holds either its old content or all of the new, and nothing left at
// either name is followed or waited on; false with the failing call's error.
bool WriteAtomically(const std::string& path, const std::string& data, int& error) {
    // Mode 0600 leaves the stored response without access for the group or others.
    if (!Vun_WriteFileSafely(path.c_str(), data.data(), data.size(), 0600)) {
        error = errno;
        return false;
    }
    return true;
}

} // namespace

// The query and fragment go first, so that an '@' in them is not taken for the end of the user
// information. Then the last '@' before the path marks what to erase: after the scheme,
// "u:p@host/a@b?x" becomes "host/a@b", the '@' in the path being kept.
std::string CustomURLConnection::RedactedURL(const std::string& url) {
    std::string result = url.substr(0, url.find_first_of("?#"));
    const size_t schemeEnd = result.find("://");
    const size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const size_t authorityEnd = result.find('/', authorityStart);
    const size_t at = result.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at != std::string::npos && at >= authorityStart) {
        result.erase(authorityStart, at + 1 - authorityStart);
    }
    return result;
}

CustomURLConnection::CustomURLConnection(const CustomMutableURLRequest& request, CustomConnectionDelegate* delegate,
                                         const char* filePath, LuaResource* resource)
    : fUrl(request.GetUrl()),
      fResource(resource),
      fFilePath(filePath != nullptr ? filePath : ""),
      fDelegate(delegate) {
    ArmTimeout(request);
}

CustomURLConnection::CustomURLConnection(const CustomMutableURLRequest& request, CustomConnectionDelegate* delegate,
                                         Block block)
    : fUrl(request.GetUrl()), fBlock(std::move(block)), fDelegate(delegate) {
    ArmTimeout(request);
}

// The order matters. The flag is set first so that the join ends soon, and the join comes before
// any member goes because the worker reads fCancelled. The pending timeout holds this pointer and
// is withdrawn next. An outcome already posted may still be queued; Deliver() drops it when the
// table no longer has the connection.
CustomURLConnection::~CustomURLConnection() {
    cancel();
    if (fWorker.joinable()) {
        fWorker.join();
    }
    cancelTimeout();
    delete fResource;
}

void CustomURLConnection::ArmTimeout(const CustomMutableURLRequest& request) {
    // Only a request with a body is cut off by the run loop; every request
    // still has the transfer's own stall limit.
    if (!request.GetBody() || fDelegate == nullptr) {
        return;
    }
    fTimeout = request.timeout();
    if (fTimeout > 0.0) {
        CustomConnectionDelegate* delegate = fDelegate;
        // The request is filed under this connection's address, which is what cancelTimeout()
        // withdraws it by.
        fDelegate->GetRunLoop().PerformAfterDelay(this, fTimeout, [this, delegate]() { didTimeout(delegate); });
    }
}

void CustomURLConnection::Start(const CustomMutableURLRequest& request) {
    Transfer transfer{request.GetUrl(), request.GetMethod(), request.GetHeaders(), request.GetBody(),
                      request.timeout()};
    // The worker posts through this plain pointer when its transfer ends, so the run loop has to
    // outlive the connection, whose destructor waits for the worker.
    HostRunLoop* runLoop = &fDelegate->GetRunLoop();
    // A weak reference, so that an outcome arriving after the delegate is gone is dropped. It
    // works only for a delegate held by a shared_ptr; otherwise it is empty and nothing is
    // delivered.
    std::weak_ptr<CustomConnectionDelegate> delegate = fDelegate->weak_from_this();
    fWorker = std::thread([this, transfer = std::move(transfer), runLoop, delegate]() {
        // Nothing thrown may leave the thread: a transfer that throws fails.
        try {
            CustomConnectionDelegate::Outcome outcome;
            // The inner block turns an exception into a failed outcome, so that the connection is
            // still delivered and removed; the outer one catches what the reporting itself throws.
            try {
                outcome = Perform(transfer, fCancelled);
            } catch (const std::exception& error) {
                Vun_LogPrintf("ERROR: network request to '%s' failed: %s\n", transfer.fUrl.c_str(), error.what());
                outcome = CustomConnectionDelegate::Outcome();
                outcome.fError = "the transfer could not be completed";
            }
            runLoop->Post([connection = this, delegate, outcome = std::move(outcome)]() mutable {
                if (auto owner = delegate.lock()) {
                    owner->Deliver(connection, std::move(outcome));
                }
            });
        } catch (...) {
            Vun_LogPrintf("ERROR: network request to '%s' was lost\n", transfer.fUrl.c_str());
        }
    });
}

// The failure is reported at once, without waiting for the worker. The connection stays in the
// table until the aborted transfer's outcome arrives; Deliver() then finds it cancelled, reports
// nothing more and forgets it, so the listener hears of one failure and not two.
void CustomURLConnection::didTimeout(CustomConnectionDelegate* delegate) {
    cancel();
    if (delegate != nullptr) {
        delegate->connectionDidFailWithError(*this, CustomConnectionDelegate::kTimedOutMessage);
    }
}

void CustomURLConnection::cancelTimeout() {
    if (fDelegate != nullptr) {
        fDelegate->GetRunLoop().CancelPerformRequests(this);
    }
}

void CustomURLConnection::cancel() { fCancelled.store(true); }

CustomConnectionDelegate::CustomConnectionDelegate(HostRunLoop& runLoop) : fRunLoop(runLoop) {
    InitializeCurlOnce();
}

CustomConnectionDelegate::~CustomConnectionDelegate() {
    // Every flag is set before the first connection is destroyed, so the workers wind down
    // together and the joins do not add up one after another.
    for (auto& entry : fConnections) {
        entry.second->cancel();
    }
    fConnections.clear();
}

CustomURLConnection* CustomConnectionDelegate::Start(std::unique_ptr<CustomURLConnection> connection,
                                                     const CustomMutableURLRequest& request) {
    CustomURLConnection* result = connection.get();
    fConnections[result] = std::move(connection);
    // A refused scheme fails through the run loop too, so the caller has its connection back
    // before the listener hears of the error. No worker is started for it.
    if (!IsSpokenScheme(request.GetUrl())) {
        std::weak_ptr<CustomConnectionDelegate> self = weak_from_this();
        fRunLoop.Post([self, result]() {
            if (auto owner = self.lock()) {
                Outcome outcome;
                outcome.fError = kUnsupportedURLMessage;
                owner->Deliver(result, std::move(outcome));
            }
        });
        return result;
    }
    result->Start(request);
    return result;
}

void CustomConnectionDelegate::Deliver(CustomURLConnection* connection, Outcome outcome) {
    // The pointer serves only as a key until this test has shown that the table still owns the
    // connection.
    if (fConnections.count(connection) == 0) {
        return;
    }
    if (!connection->IsCancelled()) {
        if (outcome.fSucceeded) {
            connectionDidReceiveResponse(*connection, outcome.fStatus);
            connectionDidReceiveData(*connection, outcome.fData);
            connectionDidFinishLoading(*connection);
        } else {
            connectionDidFailWithError(*connection, outcome.fError);
        }
    }
    Forget(connection);
}

void CustomConnectionDelegate::Forget(CustomURLConnection* connection) {
    auto found = fConnections.find(connection);
    if (found == fConnections.end()) {
        return;
    }
    // Out of the table before it goes: its listener may start new requests.
    std::unique_ptr<CustomURLConnection> owned = std::move(found->second);
    // The connection is destroyed when owned leaves its scope, after the erase, and its destructor
    // joins the worker.
    fConnections.erase(found);
}

// Responses are delivered only once the transfer has ended, so the run loop's time limit covers
// the whole request up to here. Clearing the data and then setting the status prepares for
// connectionDidReceiveData(), which only appends.
void CustomConnectionDelegate::connectionDidReceiveResponse(CustomURLConnection& connection, long status) {
    connection.cancelTimeout();
    connection.GetData().clear();
    connection.SetResponse(status);
}

void CustomConnectionDelegate::connectionDidReceiveData(CustomURLConnection& connection, const std::string& data) {
    connection.GetData().append(data);
}

// With a file path the event carries the path in place of the body, and a failed write becomes an
// error event instead of a success. The file is written only for a listener; a block gets the body
// from memory.
void CustomConnectionDelegate::connectionDidFinishLoading(CustomURLConnection& connection) {
    if (LuaResource* listener = connection.GetResource()) {
        std::string response = connection.GetData();
        if (!connection.GetFilePath().empty()) {
            int error = 0;
            if (!WriteAtomically(connection.GetFilePath(), connection.GetData(), error)) {
                connectionDispatchError(connection, "the response could not be written to " + connection.GetFilePath() +
                                                        ": " + std::strerror(error));
                return;
            }
            response = connection.GetFilePath();
        }
        const long status = connection.GetResponse();
        NetworkRequestEvent event(connection.GetUrl().c_str(), response.c_str(), static_cast<int32_t>(status),
                                  nullptr);
        event.DispatchToListener(*listener);
    } else if (connection.GetBlock()) {
        connection.GetBlock()(connection.GetData());
    }
}

void CustomConnectionDelegate::connectionDidFailWithError(CustomURLConnection& connection,
                                                         const std::string& message) {
    // Withdrawn first, so that a failure told by the worker is not followed by a timeout for the
    // same request.
    connection.cancelTimeout();
    Vun_LogPrintf("WARNING: HTTP request to %s failed: %s\n", CustomURLConnection::RedactedURL(connection.GetUrl()).c_str(),
                  message.c_str());
    connectionDispatchError(connection, message);
}

// Only a listener hears of a failure; a completion block is not called.
void CustomConnectionDelegate::connectionDispatchError(CustomURLConnection& connection, const std::string& message) {
    if (LuaResource* listener = connection.GetResource()) {
        NetworkRequestEvent event(connection.GetUrl().c_str(), message.c_str());
        event.DispatchToListener(*listener);
    }
}

} // namespace Vun
