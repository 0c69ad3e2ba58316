// The network library against loopback HTTP and HTTPS servers: requests and
// their events, downloads through temporary files, uploads, redirects,
// failures, time-outs, cancellation, what is refused (schemes, certificates,
// header line breaks, paths outside the game's folders), the argument
// messages, and the status listeners.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "KestroNetworkLibrary.h"
#include "KestroNetworkTransport.h"
#include "loopback_http_server.h"
#include "plugin_host_fixture.h"

namespace NetworkLibraryTests {

namespace {

namespace fs = std::filesystem;

// Listeners made by record(key) keep each event as a line in events[key]:
// "phase status isError responseType response".
const char kRecorder[] = R"lua(
events = {}
function record(key)
    events[key] = {}
    return function(event)
        local response = event.response
        if type(response) == "table" then response = "file:" .. response.filename end
        local list = events[key]
        list[#list + 1] = table.concat({event.phase, tostring(event.status), tostring(event.isError),
            tostring(event.responseType), tostring(response)}, " ")
        lastEvent = event
    end
end
function last(key)
    local list = events[key]
    return list and list[#list]
end
)lua";

// Gives each test a host, a loopback server and a Lua state with network, server, tlsServer and
// the recorder as globals. Tests start transfers from Lua, turn the run loop with RunUntil and
// then read the recorded events back as strings through Global.
class NetworkLibraryTest : public VunTest::PluginHostTest {
protected:
    void SetUp() override {
        // The folders and the server come before the base class's SetUp, and the Lua lines after
        // it, since they need the state and the server's URLs.
        fs::create_directories(fPlatform.fRoot + "/documents");
        fs::create_directories(fPlatform.fRoot + "/resources");
        fServer = std::make_unique<KestroTest::LoopbackHttpServer>(fPlatform.fRoot);
        PluginHostTest::SetUp();
        Run("network = require('network')");
        Run(kRecorder);
        Run(("server = '" + fServer->Url() + "'; tlsServer = '" + fServer->TlsUrl() + "'").c_str());
    }

    // The cancellation test also calls Release in its body, so the server has to accept a second
    // call.
    void TearDown() override { fServer->Release(); }

    // How many values the call returns.
    std::string Returns(const std::string& call) { return Global("select('#', " + call + ")"); }

    // Looked up from the Lua state at each call. It relies on SetUp having already required the
    // network library.
    Kestro::ConnectionManager& Manager() {
        return Kestro::NetworkLibrary::FromState(L)->GetConnectionManager();
    }

    // Turns the host's run loop until the condition holds; each turn first
    // waits (briefly) for the sockets. False when the transfers all ended
    // without it.
    bool RunUntil(const std::string& condition) {
        // A guard against a hang, not a measure: loopback answers take
        // milliseconds, the slowest case here (a time-out) about a second.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        // The double negation turns whatever Lua yields into a boolean. A find that matches gives
        // a position such as 1, which would otherwise never compare equal to "true".
        const std::string holds = "not not (" + condition + ")";
        while (std::chrono::steady_clock::now() < giveUp) {
            if (Global(holds) == "true") {
                return true;
            }
            // With no connection open and nothing scheduled, no further turn can change the
            // outcome, so the condition is read one last time and decides the result.
            if (Manager().GetConnectionCount() == 0 && fHost.GetRunLoop().GetScheduledCount() == 0) {
                return Global(holds) == "true";
            }
            // Waiting on the sockets first keeps the loop from spinning. The short run afterwards
            // lets the host deliver what arrived to the listeners.
            Manager().WaitForActivity(20);
            fHost.RunFor(0.005);
        }
        return false;
    }

    // A condition that never holds leaves only the idle exit, or the guard against a hang, so this
    // drains whatever is still in flight.
    void RunUntilIdle() { RunUntil("false"); }

    std::string Documents(const std::string& name = "") const { return fPlatform.fRoot + "/documents/" + name; }

    static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // Counts the temporary files of downloads by their prefix. Searching backwards from position 0
    // can match only at the start, so "download-x" counts and "big.bin" does not.
    int LeftoverDownloads() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(fPlatform.fRoot + "/documents")) {
            count += entry.path().filename().string().rfind("download-", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<KestroTest::LoopbackHttpServer> fServer;
};

// One request and the single line its listener must have recorded. KEY in the call is replaced by
// the quoted case name, which gives each case its own list of events.
struct RequestCase {
    const char* name;
    const char* call;     // Lua: a request whose listener is record(KEY)
    const char* ended;    // the last event
};

TEST_F(NetworkLibraryTest, RequestsEndWithTheServersAnswer) {
    // The /echo path answers with method, content type and body, joined by bars. The JSON case
    // thus shows three things at once: 'post' arrives as POST, a charset is added to the caller's
    // type, and a Content-Length of 99 does not keep the two-byte body from arriving whole.
    const RequestCase cases[] = {
        {"get", "network.request(server .. '/hello', 'GET', record(KEY))", "ended 200 false text hello"},
        {"post text", "network.request(server .. '/echo', 'POST', record(KEY), {body = 'a=1'})",
         "ended 200 false text POST|text/plain; charset=UTF-8|a=1"},
        {"post json", "network.request(server .. '/echo', 'post', record(KEY), {body = '{}', headers = {['Content-Type'] = 'application/json', ['Content-Length'] = 99}})",
         "ended 200 false text POST|application/json; charset=UTF-8|{}"},
        {"post binary", "network.request(server .. '/echo', 'POST', record(KEY), {body = 'xyz', bodyType = 'BINARY'})",
         "ended 200 false text POST|application/octet-stream|xyz"},
        {"put", "network.request(server .. '/echo', 'PUT', record(KEY), {body = 'p'})",
         "ended 200 false text PUT|text/plain; charset=UTF-8|p"},
        {"get sends no body", "network.request(server .. '/echo', 'GET', record(KEY), {body = 'dropped'})",
         "ended 200 false text GET|text/plain; charset=UTF-8|"},
        {"redirect followed", "network.request(server .. '/redirect', 'GET', record(KEY))", "ended 200 false text hello"},
        {"redirect kept", "network.request(server .. '/redirect', 'GET', record(KEY), {handleRedirects = false})",
         "ended 302 false binary "},
        {"server error", "network.request(server .. '/fail', 'GET', record(KEY))", "ended 500 false text boom"},
        {"meta charset", "network.request(server .. '/latin1', 'GET', record(KEY))",
         "ended 200 false text <html><head><meta charset=\"ISO-8859-1\"></head><body>caf\xc3\xa9</body></html>"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string call = c.call;
        const std::string key = std::string("'") + c.name + "'";
        // Replaces each KEY in turn. The loop ends because the case names are in lower case and so
        // never bring in a new KEY.
        for (size_t at; (at = call.find("KEY")) != std::string::npos;) {
            call.replace(at, 3, key);
        }
        Run(call.c_str());
        // The nil check stands first because nothing is recorded until the first event, and
        // calling find on nil would raise an error instead of giving false.
        ASSERT_TRUE(RunUntil("last(" + key + ") ~= nil and last(" + key + "):find('^ended') ~= nil")) << fLog.All();
        EXPECT_EQ(c.ended, Global("last(" + key + ")"));
        // Without the progress option a request sends one event only, with no "began" before it.
        EXPECT_EQ("1", Global("#events[" + key + "]"));
    }
    // Bytes arrive as they are; a charset found in the document is named.
    Run("network.request(server .. '/bytes', 'GET', function(e) bytes = e end)");
    Run("network.request(server .. '/latin1', 'GET', function(e) latin = e end, {debug = true})");
    ASSERT_TRUE(RunUntil("bytes ~= nil and latin ~= nil"));
    // The doubled backslashes leave the escapes to Lua, which compares the four bytes 0, 1, 254
    // and 255 itself. A conversion to text on the way would change the last two.
    EXPECT_EQ("binary true", Global("bytes.responseType .. ' ' .. tostring(bytes.response == '\\0\\1\\254\\255')"));
    EXPECT_EQ("ISO-8859-1 content", Global("latin.debug.charset .. ' ' .. latin.debug.charsetSource"));
}

TEST_F(NetworkLibraryTest, EventsCarryTheRequestsFields) {
    // The id returned by the call is kept in a global, so that it can be compared with the
    // requestId in the event.
    Run("id = network.request(server .. '/bytes', 'GET', record('bytes'), {debug = true})");
    ASSERT_TRUE(RunUntil("lastEvent ~= nil"));
    EXPECT_EQ("networkRequest", Global("lastEvent.name"));
    EXPECT_EQ(fServer->Url() + "/bytes", Global("lastEvent.url"));
    EXPECT_EQ("application/octet-stream", Global("lastEvent.responseHeaders['Content-Type']"));
    EXPECT_EQ("true", Global("lastEvent.requestId == id"));
    EXPECT_EQ("4", Global("lastEvent.bytesTransferred"));
    EXPECT_EQ("4", Global("lastEvent.bytesEstimated"));
    EXPECT_EQ("true", Global("lastEvent.debug.isDebug"));
    EXPECT_EQ("true", Global("network.canDetectNetworkStatusChanges"));
    // A key the library doesn't know reads as nil and raises no error.
    EXPECT_EQ("nil", Global("network.somethingElse"));
}

TEST_F(NetworkLibraryTest, DownloadsReplaceTheTargetOnlyWhenTheySucceed) {
    // Both targets exist beforehand with known contents, so a replaced file and an untouched one
    // can be told apart.
    Write(Documents("big.bin"), "old");
    Write(Documents("kept.txt"), "kept");
    Run("network.download(server .. '/big', 'GET', record('big'), {progress = true}, 'big.bin')");
    Run("network.download(server .. '/fail', 'GET', record('fail'), 'kept.txt', system.DocumentsDirectory)");
    // Both transfers run at the same time, and either may end first, so each key is checked for
    // nil before its text is searched.
    ASSERT_TRUE(RunUntil("last('big') and last('big'):find('^ended') and last('fail') and last('fail'):find('^ended')"))
        << Global("table.concat(events.big, ';')") << "\n" << Global("table.concat(events.fail, ';')") << fLog.All();
    EXPECT_EQ("began 200 false nil nil", Global("events.big[1]"));
    EXPECT_EQ("progress 200 false nil nil", Global("events.big[2]"));
    EXPECT_EQ("ended 200 false binary file:big.bin", Global("last('big')"));
    // Sixteen chunks within a second of each other make one "progress"; the
    // "ended" after it is another phase and always comes.
    EXPECT_EQ("3", Global("#events.big"));
    EXPECT_EQ(KestroTest::LoopbackHttpServer::kBigSize, Read(Documents("big.bin")).size());
    // A failed status answers in memory; the file stays as it was.
    EXPECT_EQ("ended 500 false text boom", Global("last('fail')"));
    EXPECT_EQ("kept", Read(Documents("kept.txt")));
    // Neither the successful nor the failed download may leave its temporary file in the documents
    // folder.
    EXPECT_EQ(0, LeftoverDownloads());
    // Without a listener the file name still counts.
    Run("network.download(server .. '/hello', 'GET', nil, 'quiet.txt')");
    // Without a listener there is no event to wait for, so the test waits for the transfers to
    // end.
    RunUntilIdle();
    EXPECT_EQ("hello", Read(Documents("quiet.txt")));
}

TEST_F(NetworkLibraryTest, DownloadProgressReportsTheEstimate) {
    // Keeps the progress event itself, because the recorder's lines hold no byte counts.
    Run("network.download(server .. '/big', 'GET', function(e) if e.phase == 'progress' then progress = e end end, "
        "{progress = true}, 'p.bin')");
    ASSERT_TRUE(RunUntil("progress ~= nil"));
    // The estimate is the size of the whole body, already known while only part of it has arrived.
    EXPECT_EQ(std::to_string(KestroTest::LoopbackHttpServer::kBigSize), Global("progress.bytesEstimated"));
    EXPECT_EQ("true", Global("progress.bytesTransferred > 0"));
    EXPECT_EQ("200", Global("progress.status"));
    // The condition was met in the middle of the transfer, so the rest is drained before the
    // fixture is taken down.
    RunUntilIdle();
}

TEST_F(NetworkLibraryTest, UploadsSendAFileOfTheGame) {
    Write(Documents("up.txt"), "upload body");
    Run("network.upload(server .. '/echo', 'POST', record('up'), {progress = true}, 'up.txt', system.DocumentsDirectory, 'text/plain')");
    // The upload's "began" comes at once, with the body's size.
    EXPECT_EQ("began -1 false nil nil", Global("events.up[1]"));
    // No turn of the loop has run since the call, so the last event is still "began". Its status
    // is -1 as there is no answer yet, and "upload body" is 11 bytes long.
    EXPECT_EQ("11", Global("lastEvent.bytesEstimated"));
    // No nil check is needed here, because "began" has already been recorded.
    ASSERT_TRUE(RunUntil("last('up'):find('^ended') ~= nil"));
    EXPECT_EQ("ended 200 false text POST|text/plain|upload body", Global("last('up')"));
    // Without a content type the parse refuses the file body.
    EXPECT_EQ("0", Returns("network.upload(server .. '/echo', 'POST', record('x'), 'up.txt', system.DocumentsDirectory)"));
    EXPECT_TRUE(fLog.Contains("invalid parameter: Request Content-Type header is required when request 'body' is specified"))
        << fLog.All();
}

TEST_F(NetworkLibraryTest, TimeoutsAndUnreachableServersEndInErrors) {
    // The time-out is in seconds. It is kept at 1 because the test has to sit it out.
    Run("network.request(server .. '/stall', 'GET', record('stall'), {timeout = 1})");
    Run("network.request('http://127.0.0.1:1/none?token=secret', 'GET', record('closed'))");
    ASSERT_TRUE(RunUntil("last('stall') ~= nil and last('closed') ~= nil"));
    // The first 18 characters are exactly "ended -1 true text". The message after them comes from
    // the failure itself and is left out of the comparison.
    EXPECT_EQ("ended -1 true text", Global("last('stall')").substr(0, 18));
    EXPECT_EQ("ended -1 true text", Global("last('closed')").substr(0, 18));
    // The failure is logged without the query.
    EXPECT_TRUE(fLog.Contains("ERROR: network: network request failed: http://127.0.0.1:1/none [")) << fLog.All();
    EXPECT_FALSE(fLog.Contains("secret")) << fLog.All();
}

TEST_F(NetworkLibraryTest, ACancelledDownloadSendsNothingMoreAndLeavesNoFile) {
    Write(Documents("held.bin"), "old");
    // Cancels from inside the listener, while the library is still delivering the event to it.
    // This is the hardest moment for a cancellation, since the transfer goes away under its own
    // callback.
    Run("count = 0; id = network.download(server .. '/hold', 'GET', function(e) count = count + 1; "
        "if e.phase == 'progress' then cancelled = network.cancel(e.requestId) end end, {progress = true}, 'held.bin')");
    ASSERT_TRUE(RunUntil("cancelled == true"));
    // The connection is gone as soon as cancel has run, not at some later turn.
    EXPECT_EQ(0u, Manager().GetConnectionCount());
    // Lets the server finish its answer after the cancellation. Data still accepted now would show
    // up as a third event or as a changed file in the checks below.
    fServer->Release();
    for (int i = 0; i < 10; ++i) {
        fHost.RunFor(0.01);
    }
    EXPECT_EQ("2", Global("count"));  // began, progress
    // Cancelling the same id again, after its transfer is gone, still returns true.
    EXPECT_EQ("true", Global("network.cancel(id)"));
    EXPECT_EQ("old", Read(Documents("held.bin")));
    EXPECT_EQ(0, LeftoverDownloads());
}

TEST_F(NetworkLibraryTest, UnsafeRequestsAreRefused) {
    // The five refusals have different grounds: a scheme that isn't HTTP, a redirect to such a
    // scheme, a server certificate, a header value that would start a second header line, and a
    // local file URL. All of them end in an error event, not in a Lua error.
    Run("network.request('ftp://127.0.0.1/x', 'GET', record('ftp'))");
    Run("network.request(server .. '/redirect-ftp', 'GET', record('redirect'))");
    Run("network.request(tlsServer .. '/hello', 'GET', record('tls'))");
    Run("network.request(server .. '/hello', 'GET', record('header'), {headers = {['X-A'] = 'a\\r\\nX-B: b'}})");
    Run("network.request('file:///etc/hostname', 'GET', record('file'))");
    ASSERT_TRUE(RunUntil("last('ftp') and last('redirect') and last('tls') and last('header') and last('file')"));
    for (const char* key : {"ftp", "redirect", "tls", "header", "file"}) {
        EXPECT_EQ("ended -1 true text", Global(std::string("last('") + key + "')").substr(0, 18)) << key;
    }
    EXPECT_EQ("true", Global("last('header'):find('line break') ~= nil"));
    // Neither the refused header's request nor the refused redirect target
    // reached a server; the TLS server saw no request either.
    for (const std::string& path : fServer->Paths()) {
        // Only the TLS and the header request ask for /hello, so finding it would mean one of them
        // got through. The path /redirect-ftp doesn't contain it and may be in the list.
        EXPECT_EQ(std::string::npos, path.find("/hello")) << path;
    }

    // Files outside the game's folders: nothing is sent or written.
    Write(fPlatform.fRoot + "/outside.txt", "secret");
    // Two rules are covered. A path with ".." climbs out of the documents folder to outside.txt in
    // the root, and the resource folder is refused as a download target because it isn't writable.
    // The upload message speaks of the game's folders in general, since a body is only read.
    const struct {
        const char* call;
        const char* message;
    } paths[] = {
        {"network.download(server .. '/hello', 'GET', record('p1'), '../outside.txt')",
         "response 'filename' value must name a file in the game's writable folders, was: ../outside.txt"},
        {"network.request(server .. '/hello', 'GET', record('p2'), {response = {filename = 'x.txt', baseDirectory = system.ResourceDirectory}})",
         "response 'filename' value must name a file in the game's writable folders, was: x.txt"},
        {"network.upload(server .. '/echo', 'POST', record('p4'), '../outside.txt', system.DocumentsDirectory, 'text/plain')",
         "body 'filename' value must name a file in the game's folders, was: ../outside.txt"},
    };
    for (const auto& p : paths) {
        // Evaluating the count also makes the call. A refused call returns no value at all, which
        // select('#') reports as 0, where a returned nil would give 1.
        EXPECT_EQ("0", Returns(p.call)) << p.call;
        EXPECT_TRUE(fLog.Contains(p.message)) << p.message << "\n" << fLog.All();
    }
    // The file just outside the folders still has its text, so neither download wrote over it.
    EXPECT_EQ("secret", Read(fPlatform.fRoot + "/outside.txt"));
}

TEST_F(NetworkLibraryTest, BadArgumentsAreLoggedOrRaised) {
    // network.request and request_native are both called because they differ: params that are not
    // a table raise an error in the first and are only logged by the second.
    const struct {
        const char* call;
        const char* expected;  // logged message, or "raise:" and the error
    } cases[] = {
        {"network.request_native(5)", "First argument to network.request() should be a URL string (got number)"},
        {"network.request_native('not a url')", "URL argument was malformed URL: not a url"},
        {"network.request(server, 'GET', nil, 7)", "raise:network.request: 'params' parameter must be a table (got number)"},
        {"network.request_native(server, 'GET', 7)",
         "Fourth argument to network.request(), if provided, should be a params table (got number)"},
        {"network.request(server, 'GET', nil, {progress = 'sideways'})",
         "'progress' value of params table was invalid, if provided, must be either \"upload\" or \"download\", but was: \"sideways\""},
        {"network.request(server, 'GET', nil, {bodyType = 'json'})",
         "'bodyType' value of params table was invalid, must be either \"text\" or \"binary\", but was: \"json\""},
        {"network.request(server, 'GET', nil, {timeout = 'soon'})",
         "'timeout' value of params table, if provided, should be a numeric value (got string)"},
        {"network.request(server, 'GET', nil, {handleRedirects = 1})",
         "'handleRedirects' value of params table, if provided, should be a boolean value (got number)"},
        {"network.request(server, 'GET', nil, {headers = 'x'})",
         "'headers' value of params table, if provided, should be a table (got string)"},
        {"network.request(server, 'GET', nil, {response = {}})",
         "response 'filename' value is required and must be a string value"},
        {"network.request(server, 'GET', nil, {headers = {['Content-Type'] = 'text/plain; charset=klingon'}})",
         "'header' value for Content-Type header contained an unsupported character encoding: klingon"},
        {"network.cancel('x')", "network.cancel() expects a requestId returned from a call to network.request()"},
        {"network.setStatusListener(5)", "First argument to network.setStatusListener() should be a host name string"},
        {"network.setStatusListener('127.0.0.1', 5)",
         "Second argument to network.setStatusListener(), if provided, must be a listener or nil"},
        {"network.download(server, 'GET', nil, {}, 5)", "raise:network.download: 'filename' parameter must be a string (got number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Global makes the call and gives the error text if it raised. Calls that only log are
        // made a second time by Returns below, which does no harm as the log is just searched for
        // the message.
        const std::string result = Global(c.call);
        const std::string expected = c.expected;
        if (expected.rfind("raise:", 0) == 0) {
            // Skips the six characters of "raise:". The error is searched and not compared whole,
            // because Lua may put a position in front of it.
            EXPECT_NE(std::string::npos, result.find(expected.substr(6))) << result;
        } else {
            EXPECT_EQ("0", Returns(c.call));
            EXPECT_TRUE(fLog.Contains("invalid parameter: " + expected)) << fLog.All();
        }
    }
    // A method outside the standard ones is warned about once.
    Run("printed = {}; print = function(text) printed[#printed + 1] = text end");
    // The two spellings are one method once it is in upper case. If the second request were warned
    // about too, the joined text would hold the message twice with a bar between.
    Run("network.request(server .. '/echo', 'brew'); network.request(server .. '/echo', 'BREW')");
    EXPECT_EQ("WARNING: nonstandard network.request method \"BREW\" may require custom HTTP headers",
              Global("table.concat(printed, '|')"));
    // Both requests were really sent, so they are left to finish before the fixture goes away.
    RunUntilIdle();
}

TEST_F(NetworkLibraryTest, HostileAnswersEndInErrorsNamingTheirLimits) {
    // Each path goes past a different limit: the size of a body held in memory, the number of
    // header fields, and their total size. The message names the limit that was hit.
    const struct {
        const char* path;
        const char* ended;
    } cases[] = {
        {"/bomb", "ended -1 true text The response is larger than the limit of 64 MB held in memory"},
        {"/many-headers", "ended -1 true text The response has more than 1000 header fields"},
        {"/big-headers", "ended -1 true text The response's header fields are larger than the limit of 256 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The cases share one key. record empties its list on each call, so the line read below
        // can't be left over from the case before.
        Run((std::string("network.request(server .. '") + c.path + "', 'GET', record('hostile'))").c_str());
        // Turned by hand: each turn hands over at most about a megabyte, so
        // the bomb's 64 MB take at least 64 turns (where a turn could
        // otherwise inflate hundreds) and no turn holds a frame up.
        int turns = 0;
        // The bound on turns only stops a transfer that never ends; it is far above what a case
        // needs.
        while (Manager().GetConnectionCount() > 0 && turns < 100000) {
            Manager().WaitForActivity(5);
            // Pump is called directly and not through the host's run loop, so that one count
            // stands for exactly one turn.
            Manager().Pump();
            ++turns;
        }
        EXPECT_EQ(c.ended, Global("last('hostile')"));
        if (std::string(c.path) == "/bomb") {
            EXPECT_GE(turns, 64);
        }
    }
}

TEST(NetworkContent, CharsetsDeclaredInDocumentsAreFoundInOneScan) {
    // Two documents whose tag never closes, filled with attributes that look right. Scanning again
    // from each attribute would make the time grow with the square of the length; the expected
    // answer for both is no charset.
    std::string unclosed = "<?xml version=\"1.0\"";
    std::string unclosedMeta = "<meta";
    // Only the first text's length ends the loop. It starts at 19 characters and gains 13 a round,
    // so 157 rounds bring it to 2060, and the second text, at 38 a round, to 5971.
    while (unclosed.size() < 2048) {
        unclosed += " encoding='a'";
        unclosedMeta += " charset='a' http-equiv='Content-Type'";
    }
    // The MIME type selects the rule: XML types read the declaration, HTML reads meta tags, and
    // text/plain reads neither. With two encodings the later one wins, so x and y give y. A longer
    // name such as xencoding doesn't count, nor does an attribute outside the declaration, nor a
    // value with a space in it. From "utf-8-" the trailing hyphen is dropped.
    const struct {
        std::string text;
        const char* mimeType;
        const char* charset;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "text/xml", "ISO-8859-1"},
        {"<?XML ENCODING='utf-16' ?>", "application/rss+xml", "utf-16"},
        {"<?xml encoding=\"x\" encoding=\"y\"?>", "application/xml", "y"},
        {"<?xml version=\"1.0\"?><a encoding=\"z\">", "text/xml", ""},
        {"<?xml xencoding=\"z\"?>", "text/xml", ""},
        {"<?xml encoding=\"utf 8\"?>", "text/xml", ""},
        {unclosed, "text/xml", ""},
        {"<html><head><meta charset=\"windows-1252\"></head></html>", "text/html", "windows-1252"},
        {"<meta charset=\"windows-1252\">", "text/xml", ""},
        {"<meta name=a><meta charset='koi8-r'>", "text/html", "koi8-r"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">", "text/html", "Shift_JIS"},
        {"<meta http-equiv='content-type' content='text/html; charset=utf-8-'>", "text/html", "utf-8"},
        {"<meta http-equiv=\"refresh\" content=\"charset=x\">", "text/html", ""},
        {unclosedMeta, "text/html", ""},
        {"<?xml encoding='a'?><meta charset='b'>", "application/xhtml+xml", "a"},
        {"<meta charset='b'>", "text/plain", ""},
    };
    for (const auto& c : cases) {
        // Cuts the trace short, because the unclosed documents run to thousands of characters.
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(c.charset, Kestro::getEncodingFromContent(c.text, c.mimeType));
    }
}

TEST_F(NetworkLibraryTest, StatusListenersReportOnceAfterFiveSecondsUntilRemoved) {
    Run("status = {}; network.setStatusListener('127.0.0.1', function(e) status[#status + 1] = e end)");
    Run("gone = 0; network.setStatusListener('::1', function(e) gone = gone + 1 end)");
    // Four seconds is still short of the first report, so the listener removed next must never be
    // called. The 1.5 seconds after that bring the total to 5.5, past the five.
    fHost.RunFor(4.0);
    // Removing a listener for a host that was never watched has to be accepted quietly.
    Run("network.setStatusListener('::1', nil); network.setStatusListener('not.watched', nil)");
    EXPECT_EQ("0", Global("#status"));
    fHost.RunFor(1.5);
    EXPECT_EQ("1", Global("#status"));
    EXPECT_EQ("0", Global("gone"));
    EXPECT_EQ("networkStatus 127.0.0.1 true false", Global("status[1].name .. ' ' .. status[1].address .. ' ' .. "
                                                            "tostring(status[1].isReachable) .. ' ' .. tostring(status[1].isReachableViaCellular)"));
    // Only the types are checked, since the values depend on the network of the machine that runs
    // the test.
    EXPECT_EQ("boolean boolean boolean boolean", Global("type(status[1].isConnectionRequired) .. ' ' .. type(status[1].isConnectionOnDemand) .. ' ' .. type(status[1].isInteractionRequired) .. ' ' .. type(status[1].isReachableViaWiFi)"));
    EXPECT_EQ("boolean boolean", Global("(function() local s = network.getConnectionStatus() return type(s.isConnected) .. ' ' .. type(s.isMobile) end)()"));
}

TEST_F(NetworkLibraryTest, ApplicationExitCancelsEverything) {
    // The stalled request stays open until something ends it, so the drop from one connection to
    // none comes from the exit event.
    Run("network.request(server .. '/stall', 'GET', record('exit'))");
    EXPECT_EQ(1u, Manager().GetConnectionCount());
    Run("Runtime:dispatchEvent({name = 'system', type = 'applicationExit'})");
    EXPECT_EQ(0u, Manager().GetConnectionCount());
    // Gives an event that was already on its way time to arrive. The nil below shows that
    // cancelling at exit does not call the listener, not even with an error.
    fHost.RunFor(0.1);
    EXPECT_EQ("nil", Global("last('exit')"));
}

} // namespace

} // namespace NetworkLibraryTests
