// Shutting the browser down: WebKit's processes have ended when it returns,
// so that the folders they write into can be removed for good. (A file of
// its own: the process's browser stays down afterwards.)
#include "Vun_File.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostWebView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Vun::HostWebView;

// WebKit's processes started by this one that have not ended.
std::vector<pid_t> LiveWebKitProcesses()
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
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size() ||
            (text.find("(WPEWebProcess)") == std::string::npos &&
             text.find("(WPENetworkProcess)") == std::string::npos))
        {
            continue;
        }
        // ") S PPID": the state, then the parent's id.
        const char state = text[close + 2];
        if (state != 'Z' && state != 'X' && std::atoi(text.c_str() + close + 4) == getpid())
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

class FinishDelegate : public Vun::MHostWebViewDelegate {
public:
    bool WebViewShouldNavigate(HostWebView&, const std::string&, int) override { return true; }
    void WebViewDidFinishLoad(HostWebView&) override { fFinished = true; }
    void WebViewDidFailLoad(HostWebView&, const std::string&, const std::string&, int) override {}
    bool fFinished = false;
};

TEST(HeadlessHostWebViewShutDown, EndsWebKitsProcessesBeforeItReturns)
{
    const std::string folder = Vun_MakeTempDirectory("/tmp/kestro-web-shutdown-XXXXXX");
    std::ofstream(folder + "/page.html") << "<title>Page</title><p>A page</p>";
    {
        Vun::HeadlessHost host;
        FinishDelegate delegate;
        HostWebView view(host.GetRunLoop(), 0, 0, 100, 100);
        view.SetDelegate(&delegate);
        view.SetAllowedFolders({folder});
        view.LoadURL(HostWebView::FileURL(folder + "/page.html"));
        host.RunFrames(2);
        ASSERT_TRUE(delegate.fFinished);
        ASSERT_FALSE(LiveWebKitProcesses().empty());

        HostWebView::ShutDown();
        EXPECT_TRUE(LiveWebKitProcesses().empty());
        // Down for good: a second call returns at once, and the view goes
        // quietly.
        HostWebView::ShutDown();
    }
    Vun_DeleteDirectory(folder.c_str());
}

} // namespace
