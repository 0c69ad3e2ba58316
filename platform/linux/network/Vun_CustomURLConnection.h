// The base platform's HTTP requests over libcurl. A request runs on a worker
// thread of its own; everything it reports (the response, the data, the end or
// the failure) reaches the connection delegate on the main thread, through the
// run loop's main queue, where the Lua listener or the completion block is
// called.
//
// Only http and https are spoken, also for redirects; TLS peers are verified
// against the system's certificate store. Every request has a time limit (its
// timeout, 30 seconds unless the options say otherwise); a request with a body
// is in addition cut off after that many seconds on the run loop's clock. A
// body larger than kMaximumResponseSize ends the request with an error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Vun {

class CustomConnectionDelegate;
class HostRunLoop;
class LuaResource;

class CustomMutableURLRequest {
public:
    static constexpr double kDefaultTimeout = 30.0;

    CustomMutableURLRequest(std::string url, std::string method, double timeout = kDefaultTimeout)
        : fUrl(std::move(url)), fMethod(std::move(method)), fTimeout(timeout) {}

    void setTimeoutInterval(double seconds) { fTimeout = seconds; }
    double timeout() const { return fTimeout; }

    void AddHeaderValue(const std::string& name, const std::string& value) { fHeaders.emplace_back(name, value); }
    void SetBody(std::string body) { fBody = std::move(body); }

    const std::string& GetUrl() const { return fUrl; }
    const std::string& GetMethod() const { return fMethod; }
    const std::vector<std::pair<std::string, std::string>>& GetHeaders() const { return fHeaders; }
    const std::optional<std::string>& GetBody() const { return fBody; }

private:
    std::string fUrl;
    std::string fMethod;
    std::vector<std::pair<std::string, std::string>> fHeaders;
    std::optional<std::string> fBody;
    double fTimeout;
};

class CustomURLConnection {
public:
    using Block = std::function<void(const std::string& data)>;

    // The listener (owned, may be null) receives a "networkRequest" event;
    // with a file path the body is stored there.
    CustomURLConnection(const CustomMutableURLRequest& request, CustomConnectionDelegate* delegate,
                        const char* filePath, LuaResource* resource);
    // The block receives the body when loading finishes.
    CustomURLConnection(const CustomMutableURLRequest& request, CustomConnectionDelegate* delegate, Block block);
    // Main thread. Stops the transfer and waits for its worker; deletes the
    // listener.
    ~CustomURLConnection();

    CustomURLConnection(const CustomURLConnection&) = delete;
    CustomURLConnection& operator=(const CustomURLConnection&) = delete;

    // Cuts the request off: the delegate hears "The request timed out.".
    void didTimeout(CustomConnectionDelegate* delegate);
    void cancelTimeout();
    // Stops the transfer; nothing more is reported.
    void cancel();
    bool IsCancelled() const { return fCancelled.load(); }

    const std::string& GetUrl() const { return fUrl; }
    LuaResource* GetResource() const { return fResource; }
    const Block& GetBlock() const { return fBlock; }
    const std::string& GetFilePath() const { return fFilePath; }
    std::string& GetData() { return fData; }
    // The last response's HTTP status; -1 while there was none.
    long GetResponse() const { return fResponse; }
    void SetResponse(long status) { fResponse = status; }
    double GetTimeout() const { return fTimeout; }

    // The URL without user information, query or fragment: what may be logged.
    static std::string RedactedURL(const std::string& url);

private:
    friend class CustomConnectionDelegate;

    void ArmTimeout(const CustomMutableURLRequest& request);
    void Start(const CustomMutableURLRequest& request);

    std::string fUrl;
    LuaResource* fResource = nullptr;
    Block fBlock;
    std::string fData;
    std::string fFilePath;
    long fResponse = -1;
    CustomConnectionDelegate* fDelegate;
    double fTimeout = 0.0;
    std::atomic<bool> fCancelled{false};
    std::thread fWorker;
};

// One per platform: starts connections, keeps them until they end and turns
// what they report into events or block calls. Main thread only, except the
// workers' posting to the main queue.
class CustomConnectionDelegate : public std::enable_shared_from_this<CustomConnectionDelegate> {
public:
    // The message of a refused scheme.
    static const char kUnsupportedURLMessage[];
    // The message of a request cut off by its time limit.
    static const char kTimedOutMessage[];
    // The most of a response body held in memory, and the message of a
    // request whose body grows beyond it.
    static constexpr size_t kMaximumResponseSize = 64 * 1024 * 1024;
    static const char kTooLargeMessage[];

    explicit CustomConnectionDelegate(HostRunLoop& runLoop);
    // Cancels and ends every connection still running, unreported.
    ~CustomConnectionDelegate();

    // Starts the connection and keeps it until it ends; answers it.
    CustomURLConnection* Start(std::unique_ptr<CustomURLConnection> connection,
                               const CustomMutableURLRequest& request);

    void connectionDidReceiveResponse(CustomURLConnection& connection, long status);
    void connectionDidReceiveData(CustomURLConnection& connection, const std::string& data);
    void connectionDidFinishLoading(CustomURLConnection& connection);
    void connectionDidFailWithError(CustomURLConnection& connection, const std::string& message);
    void connectionDispatchError(CustomURLConnection& connection, const std::string& message);

    HostRunLoop& GetRunLoop() const { return fRunLoop; }
    size_t GetConnectionCount() const { return fConnections.size(); }

    // Called on the main thread with the worker's outcome.
    struct Outcome {
        bool fSucceeded = false;
        long fStatus = -1;
        std::string fData;
        std::string fError;
    };
    void Deliver(CustomURLConnection* connection, Outcome outcome);
    void Forget(CustomURLConnection* connection);

private:
    HostRunLoop& fRunLoop;
    std::map<CustomURLConnection*, std::unique_ptr<CustomURLConnection>> fConnections;
};

} // namespace Vun
