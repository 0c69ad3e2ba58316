// The host's web view on the headless host: URLs resolved against a base,
// the URLs it refuses (other schemes, files outside the allowed folders,
// folders and anything else that is not a regular file), pages loaded by
// the browser from disk and from a loopback server reported at the next
// frame, a stopped load that reports nothing, a load whose connection
// WebKit cancelled under it, a self-signed server refused, and a page whose
// process dies.
#include "Vun_File.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostWebView.h"
#include "loopback_http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace HostWebViewTests {

namespace {

using Vun::HostWebView;

TEST(HeadlessHostWebView, ResolvesURLsAgainstTheirBase)
{
    struct Case {
        const char* url;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"page.html", "", "page.html"},
        {"https://example.com/a", "file:///games/", "https://example.com/a"},
        {"page.html", "file:///games/demo/", "file:///games/demo/page.html"},
        {"page.html", "http://127.0.0.1:8080/dir/index.html?x=1#top", "http://127.0.0.1:8080/dir/page.html"},
        {"/root.html", "http://127.0.0.1:8080/dir/index.html", "http://127.0.0.1:8080/root.html"},
        {"../up.html", "http://127.0.0.1:8080/a/b/c.html", "http://127.0.0.1:8080/a/up.html"},
        {"../../../x", "http://127.0.0.1/a/b.html", "http://127.0.0.1/x"},
        {"#part", "http://127.0.0.1/a.html#old", "http://127.0.0.1/a.html#part"},
        {"//other.example/p", "https://example.com/", "https://other.example/p"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, HostWebView::Resolve(c.url, c.base)) << c.url << " on " << c.base;
    }
    EXPECT_EQ("file:///a%20b/c%23d", HostWebView::FileURL("/a b/c#d"));
    EXPECT_EQ("Title", HostWebView::TitleOf("<HTML><head><TITLE> Title </title>"));
    EXPECT_EQ("", HostWebView::TitleOf("<p>no title</p>"));
}

class RecordingDelegate : public Vun::MHostWebViewDelegate {
public:
    bool WebViewShouldNavigate(HostWebView&, const std::string& url, int type) override
    {
        fLog.push_back("navigate " + std::to_string(type) + " " + url);
        return fAllow;
    }
    void WebViewDidFinishLoad(HostWebView& view) override { fLog.push_back("finish " + view.GetURL()); }
    void WebViewDidFailLoad(HostWebView&, const std::string&, const std::string&, int code) override
    {
        fLog.push_back("fail " + std::to_string(code));
    }
    std::vector<std::string> fLog;
    bool fAllow = true;
};

class HeadlessHostWebViewLoads : public ::testing::Test {
protected:
    HeadlessHostWebViewLoads() : fFolder(Vun_MakeTempDirectory("/tmp/kestro-web-test-XXXXXX"))
    {
        std::ofstream(fFolder + "/page.html") << "<title>On disk</title>";
        fView.SetDelegate(&fDelegate);
        fView.SetAllowedFolders({fFolder + "/"});
    }
    ~HeadlessHostWebViewLoads() override { Vun_DeleteDirectory(fFolder.c_str()); }

    std::string fFolder;
    Vun::HeadlessHost fHost;
    RecordingDelegate fDelegate;
    HostWebView fView{fHost.GetRunLoop(), 0, 0, 100, 100};
};

TEST_F(HeadlessHostWebViewLoads, RefusesOtherSchemesAndFilesOutsideItsFolders)
{
    struct Case {
        std::string url;
        bool allowed;
        int code;
    };
    ASSERT_EQ(0, symlink("/etc", (fFolder + "/escape").c_str()));
    ASSERT_EQ(0, mkdir((fFolder + "/folder").c_str(), 0755));
    ASSERT_EQ(0, mkfifo((fFolder + "/pipe").c_str(), 0644));
    ASSERT_EQ(0, symlink("/dev/zero", (fFolder + "/zero").c_str()));
    const Case cases[] = {
        {"http://127.0.0.1/", true, 0},
        {"HTTPS://example.com/", true, 0},
        {HostWebView::FileURL(fFolder + "/page.html"), true, 0},
        {"file://localhost" + fFolder + "/page.html", true, 0},
        {HostWebView::FileURL(fFolder + "/missing.html"), false, Vun::kHostWebErrorFileDoesNotExist},
        {HostWebView::FileURL(fFolder + "/folder"), false, Vun::kHostWebErrorFileIsDirectory},
        {HostWebView::FileURL(fFolder + "/folder/"), false, Vun::kHostWebErrorFileIsDirectory},
        {HostWebView::FileURL(fFolder), false, Vun::kHostWebErrorFileIsDirectory},
        {HostWebView::FileURL(fFolder + "/pipe"), false, Vun::kHostWebErrorNoPermissionsToReadFile},
        {HostWebView::FileURL(fFolder + "/zero"), false, Vun::kHostWebErrorNoPermissionsToReadFile},
        {HostWebView::FileURL(fFolder + "/../outside.html"), false, Vun::kHostWebErrorNoPermissionsToReadFile},
        {HostWebView::FileURL(fFolder + "/escape/hostname"), false, Vun::kHostWebErrorNoPermissionsToReadFile},
        {"file://otherhost" + fFolder + "/page.html", false, Vun::kHostWebErrorNoPermissionsToReadFile},
        {"ftp://example.com/", false, Vun::kHostWebErrorUnsupportedURL},
        {"javascript:alert(1)", false, Vun::kHostWebErrorUnsupportedURL},
        {"page.html", false, Vun::kHostWebErrorUnsupportedURL},
    };
    for (const Case& c : cases)
    {
        int code = 0;
        std::string message;
        EXPECT_EQ(c.allowed, fView.CheckURL(c.url, code, message)) << c.url;
        EXPECT_EQ(c.code, code) << c.url;
    }
}

TEST_F(HeadlessHostWebViewLoads, LoadsReportAtTheNextFrame)
{
    httplib::Server server;
    server.Get("/page.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<title>Served</title>", "text/html");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/page.html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&server] { server.listen_after_bind(); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);

    fView.LoadURL(HostWebView::FileURL(fFolder + "/page.html"));
    EXPECT_TRUE(fView.IsLoading());
    fHost.RunFrames(1);
    fHost.RunFrames(1);
    EXPECT_EQ("On disk", fView.GetTitle());
    fView.LoadURL(origin + "/moved");
    fHost.RunFrames(1);
    fHost.RunFrames(1);
    // A load stopped before its frame reports nothing.
    fView.LoadURL(origin + "/page.html");
    fView.Stop();
    fHost.RunFrames(1);
    server.stop();
    serving.join();

    const std::vector<std::string> expected = {
        "navigate 5 " + HostWebView::FileURL(fFolder + "/page.html"),
        "finish " + HostWebView::FileURL(fFolder + "/page.html"),
        "navigate 5 " + origin + "/moved",
        "navigate 5 " + origin + "/page.html",
        "finish " + origin + "/page.html",
        "navigate 5 " + origin + "/page.html",
    };
    EXPECT_EQ(expected, fDelegate.fLog);
    EXPECT_FALSE(fView.IsLoading());
    EXPECT_EQ(origin + "/page.html", fView.GetURL());
    EXPECT_TRUE(fView.CanGoBack());
}

// WebKit may fail a load as cancelled when the load took over a connection
// that WebKit had opened ahead of it and already given up (on the refused
// certificate): nobody stopped the load, and it reports once what really
// happens to it.
TEST_F(HeadlessHostWebViewLoads, ReportsTheRealEndOfALoadWhoseConnectionWasCancelledUnderIt)
{
    KestroTest::LoopbackHttpServer server(fFolder);
    fView.CutNextConnectionForTesting();
    fView.LoadURL(server.TlsUrl() + "/hello");
    fHost.RunFrames(2);
    fView.CutNextConnectionForTesting();
    fView.LoadURL(server.Url() + "/hello");
    fHost.RunFrames(2);
    const std::vector<std::string> expected = {
        "navigate 5 " + server.TlsUrl() + "/hello",
        "fail " + std::to_string(Vun::kHostWebErrorServerCertificateUntrusted),
        "navigate 5 " + server.Url() + "/hello",
        "finish " + server.Url() + "/hello",
    };
    EXPECT_EQ(expected, fDelegate.fLog);
    EXPECT_FALSE(fView.IsLoading());
}

// The browser's page processes started by this process.
std::vector<pid_t> PageProcesses()
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr)
    {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
        {
            continue;
        }
        // Any process may end while it is read (a stream would throw then).
        char buffer[1024];
        FILE* stat = std::fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "re");
        const size_t length = stat ? std::fread(buffer, 1, sizeof buffer - 1, stat) : 0;
        if (stat)
        {
            std::fclose(stat);
        }
        const std::string text(buffer, length);
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(WPEWebProcess)") == std::string::npos)
        {
            continue;
        }
        // After ") S " comes the parent's id.
        if (std::atoi(text.c_str() + close + 4) == getpid())
        {
            found.push_back(pid);
        }
    }
    if (proc)
    {
        closedir(proc);
    }
    return found;
}

TEST_F(HeadlessHostWebViewLoads, RefusesASelfSignedServerAndReportsADeadPageProcess)
{
    KestroTest::LoopbackHttpServer server(fFolder);
    fView.LoadURL(server.TlsUrl() + "/hello");
    fHost.RunFrames(2);
    ASSERT_EQ(2u, fDelegate.fLog.size());
    EXPECT_EQ("fail " + std::to_string(Vun::kHostWebErrorServerCertificateUntrusted), fDelegate.fLog[1]);

    fView.LoadURL(server.Url() + "/hello");
    fHost.RunFrames(2);
    ASSERT_EQ("finish " + server.Url() + "/hello", fDelegate.fLog.back());
    const std::vector<pid_t> processes = PageProcesses();
    ASSERT_FALSE(processes.empty());
    for (const pid_t pid : processes)
    {
        kill(pid, SIGKILL);
    }
    // The browser hears of it when it hears; the view lives on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (fDelegate.fLog.back().compare(0, 5, "fail ") != 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fHost.RunFrames(1);
    }
    EXPECT_EQ("fail " + std::to_string(Vun::kHostWebErrorUnknown), fDelegate.fLog.back());
    // Every page process of the browser was ended, the one the view left for
    // the refused page too, and the news of each comes when it comes: the
    // view is asked again until a load finishes.
    const std::string finished = "finish " + server.Url() + "/hello";
    for (int attempt = 0; attempt < 5 && fDelegate.fLog.back() != finished; ++attempt)
    {
        fView.LoadURL(server.Url() + "/hello");
        fHost.RunFrames(2);
    }
    EXPECT_EQ(finished, fDelegate.fLog.back());
}

} // namespace

} // namespace HostWebViewTests
