// The base platform's HTTP requests against a server of the test's own on
// 127.0.0.1 (an ephemeral port), and its display-link frame timer on the
// headless host's clock.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "LuaTestSupport.h"
#include "Vun_AppleBasePlatform.h"
#include "Vun_AppleDisplayLinkTimer.h"
#include "Vun_CustomURLConnection.h"
#include "Vun_File.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostBundle.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaResource.h"
#include "Vun_MCallback.h"
#include "Vun_Runtime.h"

namespace {

// The base platform on the headless host.
class HostedBasePlatform : public Vun::AppleBasePlatform {
public:
    // The host is kept by reference and must outlive the platform. The bundle's resources are
    // looked up in root itself, the host directories under root + "/app".
    HostedBasePlatform(Vun::MHost& host, const std::string& root)
        : Vun::AppleBasePlatform(MakeBundle(root), Vun::HostDirectories::ForRoot(root + "/app"),
                                 Vun::HostLocale::FromNames("en_US.UTF-8", "en_US:en")),
          fHost(host) {}
    Vun::MHost* GetServiceHost() const override { return &fHost; }
    void RuntimeErrorNotification(const char*, const char*, const char*) const override {}

private:
    // Static because the initializer list calls it before the object's own members exist.
    static Vun::HostBundle MakeBundle(const std::string& root) {
        Vun::HostBundle bundle;
        bundle.fIdentifier = "com.example.http";
        bundle.fResourceDirectory = root;
        return bundle;
    }
    Vun::MHost& fHost;
};

// A loopback server with a handler that waits until released.
class LoopbackServer {
public:
    // Routes are registered before the listening thread starts. Binding happens on the
    // constructing thread, so fPort is known by the time Url() can be called; only the serving
    // loop runs on fThread.
    LoopbackServer() {
        fServer.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello body", "text/plain");
        });
        fServer.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        fServer.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        fServer.Get("/redirect-to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        // Joins method, X-Game header and body with colons, so one string shows what arrived: a
        // POST with "kestro" and "a=1" gives "POST:kestro:a=1".
        fServer.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.get_header_value("X-Game") + ":" + req.body, "text/plain");
        });
        // Bytes without a length until the client goes (512 MB at most).
        fServer.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // The server calls this again and again, with offset counting the bytes sent so far.
            // At 256 KB a call the 512 MB end comes after 2048 chunks; a failed write, once the
            // client has gone, ends the response earlier.
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                static const std::string chunk(256 * 1024, 'e');
                if (offset >= 512u * 1024 * 1024) {
                    sink.done();
                    return true;
                }
                return sink.write(chunk.data(), chunk.size());
            });
        });
        fServer.Get("/stall", [this](const httplib::Request& req, httplib::Response& res) { Stall(req, res); });
        fServer.Post("/stall", [this](const httplib::Request& req, httplib::Response& res) { Stall(req, res); });
        fPort = fServer.bind_to_any_port("127.0.0.1");
        fThread = std::thread([this]() { fServer.listen_after_bind(); });
    }
    // Runs on a server thread: it announces that a request has arrived, then blocks until
    // Release(). The wait gives up fLock meanwhile, which lets Release() set its flag. Since
    // fReleased is never cleared, later requests pass straight through.
    void Stall(const httplib::Request&, httplib::Response& res) {
        {
            std::unique_lock<std::mutex> lock(fLock);
            fStalled = true;
            fChanged.notify_all();
            fChanged.wait(lock, [this]() { return fReleased; });
            res.set_content("late", "text/plain");
        }
    }
    ~LoopbackServer() {
        // The order matters. A handler still blocked in Stall() would keep the server from
        // finishing, and join() returns only after stop() has ended the listening loop.
        Release();
        fServer.stop();
        fThread.join();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(fLock);
        fReleased = true;
        // Both waits share this condition variable, so every waiter is woken and checks its own
        // flag again.
        fChanged.notify_all();
    }
    // Returns once a /stall request has reached its handler. It has no time limit, and fStalled
    // stays set, so it tells only of the first such request.
    void WaitUntilStalled() {
        std::unique_lock<std::mutex> lock(fLock);
        fChanged.wait(lock, [this]() { return fStalled; });
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(fPort) + path; }

private:
    httplib::Server fServer;
    int fPort = 0;
    std::thread fThread;
    // Guards fStalled and fReleased, which the server's threads and the test's thread both use.
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fStalled = false;
    bool fReleased = false;
};

// Each test gets its own host, loopback server, temporary directory and Lua state. Outcomes are
// collected in the Lua table "events", which the helpers read back as text.
class HttpRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps a proxy configured in the environment from taking the requests meant for the
        // loopback server.
        setenv("no_proxy", "127.0.0.1", 1);
        fRoot = Vun_MakeTempDirectory("/tmp/vun-http-test.XXXXXX");
        ASSERT_FALSE(fRoot.empty());
        fPlatform = std::make_unique<HostedBasePlatform>(fHost, fRoot);
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        L = fRuntime->VMState();
        Vun::LuaContext::InitializeLibraries(L);
        // The listener appends each event, so #events is the number of calls and events[1] is the
        // first outcome.
        ASSERT_EQ(0, luaL_dostring(L, "events = {} function listener(e) events[#events + 1] = e end"));
    }
    void TearDown() override {
        // The runtime was built on the platform and goes first; the directory is deleted last,
        // when neither is left to use it.
        fRuntime.reset();
        fPlatform.reset();
        Vun_DeleteDirectory(fRoot.c_str());
    }

    // Wraps the Lua function in a new LuaResource that the tests hand to the platform and do not
    // delete. The stack ends at the height it began, which callers rely on when they pass
    // lua_gettop(L) in the same argument list, where the order of evaluation is not fixed.
    Vun::LuaResource* Listener() {
        lua_getglobal(L, "listener");
        auto* resource = new Vun::LuaResource(fRuntime->VMContext()->GetStateHandle(), -1);
        lua_pop(L, 1);
        return resource;
    }
    // Runs the main queue until the listener was called count times. The
    // request itself runs on its worker; this waits for its outcome.
    void WaitForEvents(int count) {
        // The limit is in real time, since the transfer does not follow the virtual clock. It
        // turns a lost answer into a failure of the check below, which also fails when more events
        // than expected came in.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (Number("#events") < count && std::chrono::steady_clock::now() < giveUp) {
            fHost.GetRunLoop().DrainMainQueue();
            std::this_thread::yield();
        }
        ASSERT_EQ(count, Number("#events"));
    }
    // Evaluates a Lua expression through tostring, so nil comes back as "nil" and a boolean as
    // "true" or "false". If the chunk fails, the text is Lua's error message.
    std::string Text(const char* expression) {
        luaL_dostring(L, (std::string("return tostring(") + expression + ")").c_str());
        std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }
    // Text that does not begin with a number, such as an error message, counts as 0.
    int Number(const char* expression) { return std::atoi(Text(expression).c_str()); }
    // name|url|status|isError|response of event i.
    std::string Event(int i) {
        const std::string e = "events[" + std::to_string(i) + "]";
        // Status and isError go through tostring because Lua cannot concatenate nil or booleans; a
        // request that got no answer shows "nil" as its status. Name, url and response have to be
        // strings already.
        return Text((e + ".name .. '|' .. " + e + ".url .. '|' .. tostring(" + e + ".status) .. '|' .. tostring(" + e +
                     ".isError) .. '|' .. " + e + ".response")
                        .c_str());
    }

    Vun::HeadlessHost fHost;
    VunTest::LogCapture fLog;
    LoopbackServer fServer;
    std::string fRoot;
    std::unique_ptr<HostedBasePlatform> fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
    lua_State* L = nullptr;
};

// Each request is awaited before the next one starts, which fixes the order of the events. A 404
// is still an answer: it arrives with its status and body, and isError stays false.
TEST_F(HttpRequests, AnswersReachTheListenerOnTheMainThread) {
    const std::string hello = fServer.Url("/hello");
    const std::string missing = fServer.Url("/missing");
    const std::string redirect = fServer.Url("/redirect");
    // A last argument of 0 means no options; tests that have some pass the stack index of their
    // table.
    ASSERT_NE(nullptr, fPlatform->HttpPost(L, hello.c_str(), "GET", Listener(), 0));
    WaitForEvents(1);
    EXPECT_EQ("networkRequest|" + hello + "|200|false|hello body", Event(1));
    fPlatform->HttpPost(L, missing.c_str(), "GET", Listener(), 0);
    WaitForEvents(2);
    EXPECT_EQ("networkRequest|" + missing + "|404|false|not here", Event(2));
    // A redirect is followed; the event keeps the URL that was asked for.
    fPlatform->HttpPost(L, redirect.c_str(), "GET", Listener(), 0);
    WaitForEvents(3);
    EXPECT_EQ("networkRequest|" + redirect + "|200|false|hello body", Event(3));
}

TEST_F(HttpRequests, OptionsGiveHeadersAndBody) {
    const std::string echo = fServer.Url("/echo");
    // The entry with the numeric key is no header name. It must be passed over without spoiling
    // the X-Game header or the body.
    ASSERT_EQ(0, luaL_dostring(L, "options = { headers = { ['X-Game'] = 'kestro', [1] = 'skipped' }, body = 'a=1' }"));
    lua_getglobal(L, "options");
    fPlatform->HttpPost(L, echo.c_str(), "POST", Listener(), lua_gettop(L));
    // The table may leave the stack as soon as HttpPost returns, although the request is still
    // under way.
    lua_pop(L, 1);
    WaitForEvents(1);
    EXPECT_EQ("networkRequest|" + echo + "|200|false|POST:kestro:a=1", Event(1));
}

TEST_F(HttpRequests, OnlyHttpAndHttpsAreSpoken) {
    // The refusal comes to the listener as an event with no status, like other failures.
    fPlatform->HttpPost(L, "file:///etc/hostname", "GET", Listener(), 0);
    WaitForEvents(1);
    EXPECT_EQ("networkRequest|file:///etc/hostname|nil|true|unsupported URL", Event(1));
    // Nor may a redirect lead elsewhere.
    const std::string redirect = fServer.Url("/redirect-to-file");
    fPlatform->HttpPost(L, redirect.c_str(), "GET", Listener(), 0);
    WaitForEvents(2);
    // Compares only up to the last '|', since the wording of this failure is not fixed; the next
    // check asks only that there is some.
    EXPECT_EQ("networkRequest|" + redirect + "|nil|true|", Event(2).substr(0, Event(2).rfind('|') + 1));
    EXPECT_NE("", Text("events[2].response"));
}

// The transfer runs in real time but the timeout of 5 seconds is measured on the virtual clock, so
// the test decides exactly when it expires.
TEST_F(HttpRequests, ABodyRequestTimesOutOnTheRunLoopClock) {
    const std::string stall = fServer.Url("/stall");
    ASSERT_EQ(0, luaL_dostring(L, "options = { body = 'x', timeout = 5 }"));
    lua_getglobal(L, "options");
    fPlatform->HttpPost(L, (stall + "?token=secret-token").c_str(), "POST", Listener(), lua_gettop(L));
    lua_pop(L, 1);
    // The clock may move only after the server holds the request; otherwise the timeout could
    // strike before anything was sent.
    fServer.WaitUntilStalled();
    fHost.GetClock().AdvanceMicroseconds(4.9e6);
    fHost.GetRunLoop().RunOnce();
    EXPECT_EQ(0, Number("#events"));
    // 4.9 + 0.2 gives 5.1 virtual seconds, just past the limit. One pass of the run loop must then
    // deliver the event, without waiting for the worker.
    fHost.GetClock().AdvanceMicroseconds(0.2e6);
    fHost.GetRunLoop().RunOnce();
    ASSERT_EQ(1, Number("#events"));
    EXPECT_EQ("networkRequest|" + stall + "?token=secret-token|nil|true|The request timed out.", Event(1));
    // The log names the request without its query.
    EXPECT_TRUE(fLog.Contains("HTTP request to " + stall + " failed: The request timed out."));
    EXPECT_FALSE(fLog.Contains("secret-token"));
    fServer.Release();
}

TEST_F(HttpRequests, ARequestWithoutABodyIsNotCutOffByTheRunLoop) {
    const std::string stall = fServer.Url("/stall");
    // The default timeout (30 s) bounds only a stalled transfer in real time.
    fPlatform->HttpPost(L, stall.c_str(), "GET", Listener(), 0);
    fServer.WaitUntilStalled();
    // Twice the default timeout passes on the virtual clock but hardly any real time, so the
    // request has to survive and still deliver "late" after the release.
    fHost.GetClock().AdvanceMicroseconds(60e6);
    fHost.GetRunLoop().RunOnce();
    EXPECT_EQ(0, Number("#events"));
    fServer.Release();
    WaitForEvents(1);
    EXPECT_EQ("networkRequest|" + stall + "|200|false|late", Event(1));
}

TEST_F(HttpRequests, ADownloadIsStoredInTheNamedFile) {
    const std::string hello = fServer.Url("/hello");
    // With a file name given, the event's response is the path of the stored file instead of the
    // body.
    fPlatform->HttpRequest(L, hello.c_str(), "GET", Listener(), 0, "hello.txt", Vun::MPlatform::kDocumentsDir);
    WaitForEvents(1);
    const std::string path = Text("events[1].response");
    EXPECT_NE(std::string::npos, path.find("/hello.txt"));
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ("hello body", content.str());
    // A file that cannot be written is an error, not a success.
    fPlatform->HttpRequest(L, hello.c_str(), "GET", Listener(), 0, "no-such-folder/hello.txt",
                           Vun::MPlatform::kDocumentsDir);
    WaitForEvents(2);
    EXPECT_EQ("true", Text("events[2].isError"));
    // The text after the colon is the system's message for a path whose folder does not exist.
    EXPECT_NE(std::string::npos, Text("events[2].response").find(": No such file or directory")) << Event(2);
}

TEST_F(HttpRequests, ABodyBeyondTheLimitEndsInAnError) {
    const std::string endless = fServer.Url("/endless");
    // No file is named, so the body would have to become the response. The limit must strike
    // before /endless stops by itself at 512 MB, or the request would end as a success with status
    // 200.
    fPlatform->HttpRequest(L, endless.c_str(), "GET", Listener(), 0, nullptr, Vun::MPlatform::kDocumentsDir);
    WaitForEvents(1);
    EXPECT_EQ("networkRequest|" + endless + "|nil|true|" + Vun::CustomConnectionDelegate::kTooLargeMessage, Event(1));
}

TEST_F(HttpRequests, ABlockReceivesTheBody) {
    std::string received;
    bool called = false;
    const std::string echo = fServer.Url("/echo");
    // The block holds references to the two locals, so the loop below keeps them alive until it
    // has run. Both are used without a lock: the block has to run on this thread, out of
    // DrainMainQueue().
    fPlatform->HttpRequestWithBlock(echo.c_str(), "POST", {{"X-Game", "block"}}, "b=2",
                                    [&](const std::string& data) {
                                        received = data;
                                        called = true;
                                    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!called && std::chrono::steady_clock::now() < giveUp) {
        fHost.GetRunLoop().DrainMainQueue();
        std::this_thread::yield();
    }
    EXPECT_EQ("POST:block:b=2", received);
}

TEST(CustomURLConnection, RedactedURLDropsCredentialsAndQuery) {
    using C = Vun::CustomURLConnection;
    // The "user:pw@" in front of the host goes, and so does everything from the '?' on, the
    // fragment included.
    EXPECT_EQ("https://host.test/a/b", C::RedactedURL("https://user:pw@host.test/a/b?key=1#frag"));
    EXPECT_EQ("http://host.test", C::RedactedURL("http://host.test?token=x"));
    // An '@' after the first slash of the path belongs to the path and does not mark credentials.
    EXPECT_EQ("http://host.test/p@q", C::RedactedURL("http://host.test/p@q"));
}

// --- Display-link timer ---

class Ticks : public Vun::MCallback {
public:
    void operator()() override { ++fCount; }
    int fCount = 0;
};

class DisplayLinkTimer : public ::testing::Test {
protected:
    // Runs the run loop over seconds of the virtual clock, one millisecond at
    // a time.
    void RunFor(double seconds) {
        // One second makes 1000 steps. Running the loop after each lets a timer fire in the
        // millisecond it falls due, so ticks can be counted.
        for (int i = 0; i < static_cast<int>(seconds * 1000); ++i) {
            fHost.GetClock().AdvanceMicroseconds(1000);
            fHost.GetRunLoop().RunOnce();
        }
    }
    Vun::HeadlessHost fHost;
    Ticks fTicks;
};

TEST_F(DisplayLinkTimer, FollowsTheDisplayEveryFrameOrEverySecondFrame) {
    Vun::AppleDisplayLinkTimer timer(fTicks, fHost.GetRunLoop(), 60);
    EXPECT_EQ(Vun::AppleDisplayLinkTimer::kUnsetInterval, timer.GetInterval());
    timer.SetInterval(16);
    EXPECT_FALSE(timer.IsRunning());
    timer.Start();
    EXPECT_TRUE(timer.IsRunning());
    // 16 ms is within one frame at 60 Hz (about 16.7 ms), so the timer ticks on every frame.
    EXPECT_EQ(1, timer.GetFrameInterval());
    RunFor(1.0);
    // A frame is not a whole number of milliseconds, so the count may be off by one at the edges.
    EXPECT_NEAR(60, fTicks.fCount, 1);
    // The interval changes while the timer runs. 40 ms selects every second frame, which gives 30
    // ticks a second and not the 25 that 40 ms would suggest.
    timer.SetInterval(40);
    EXPECT_EQ(2, timer.GetFrameInterval());
    fTicks.fCount = 0;
    RunFor(1.0);
    EXPECT_NEAR(30, fTicks.fCount, 1);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    fTicks.fCount = 0;
    RunFor(0.5);
    EXPECT_EQ(0, fTicks.fCount);
}

TEST_F(DisplayLinkTimer, HooksLeaveAndReturnToTheDisplay) {
    Vun::AppleDisplayLinkTimer timer(fTicks, fHost.GetRunLoop(), 60);
    timer.SetInterval(33);
    timer.Start();
    EXPECT_EQ(2, timer.GetFrameInterval());
    // This hook takes the running timer off the display and onto a plain 3 ms interval: 300 ms / 3
    // ms gives the 100 ticks expected below.
    timer.ReservedTimerHookB(nullptr);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_FALSE(timer.IsOnDisplayLink());
    EXPECT_EQ(3u, timer.GetInterval());
    RunFor(0.3);
    EXPECT_NEAR(100, fTicks.fCount, 1);
    // The other hook goes back to the display and restores the interval of 33 ms set before, again
    // every second frame.
    timer.ReservedTimerHookA(nullptr);
    EXPECT_TRUE(timer.IsOnDisplayLink());
    EXPECT_EQ(33u, timer.GetInterval());
    EXPECT_EQ(2, timer.GetFrameInterval());
}

TEST_F(DisplayLinkTimer, WithoutADisplayARepeatingTimerKeepsTheInterval) {
    // A refresh rate of 0 means there is no display to follow, so the interval is kept as given:
    // 1000 ms / 50 ms makes exactly 20 ticks.
    Vun::AppleDisplayLinkTimer timer(fTicks, fHost.GetRunLoop(), 0);
    timer.SetInterval(50);
    timer.Start();
    // A second Start() must not add a second timer, which would double the count to 40.
    timer.Start();
    EXPECT_FALSE(timer.IsOnDisplayLink());
    RunFor(1.0);
    EXPECT_EQ(20, fTicks.fCount);
}

TEST(AppleBasePlatformTimer, TheBaseMakesADisplayLinkTimerOnItsHost) {
    Vun::HeadlessHost host;
    HostedBasePlatform platform(host, "/tmp");
    Ticks ticks;
    // The caller owns the timer. Declared last, it is destroyed first, while its callback, the
    // platform and the host still exist.
    std::unique_ptr<Vun::PlatformTimer> timer(platform.CreateTimerWithCallback(ticks));
    auto* displayLink = dynamic_cast<Vun::AppleDisplayLinkTimer*>(timer.get());
    ASSERT_NE(nullptr, displayLink);
    timer->SetInterval(16);
    timer->Start();
    // Holds only if the platform handed the timer a refresh rate other than 0, as the test above
    // shows.
    EXPECT_TRUE(displayLink->IsOnDisplayLink());
}

} // namespace
