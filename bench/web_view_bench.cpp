// Web views: the time from a request to the first painted frame of a local
// page (the browser started by the first view of the process, which is
// reported apart as first_ms), and a game's frame time (bench/webview: 1,000
// moving rectangles) with a web view showing an animated page against
// without, headless, the `kestro` command in its own process. A frame's time
// is (T(F + D) - T(F)) / D over two whole runs, so start-up and tear-down
// cancel out.
#include "Vun_File.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostWebView.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void FirstPaintedFrame(benchmark::State& state) {
    const std::string folder = Vun_MakeTempDirectory("/tmp/kestro-web-bench-XXXXXX");
    std::ofstream(folder + "/page.html")
        << "<body style='margin:0'><div style='width:100px;height:100px;background:red'></div></body>";
    Vun::HeadlessHost host;
    bool first = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        Vun::HostWebView view(host.GetRunLoop(), 0, 0, 320, 240);
        view.SetAllowedFolders({folder});
        view.LoadURL(Vun::HostWebView::FileURL(folder + "/page.html"));
        // The frame waits for the page's load and its first frame.
        host.RunFrames(1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (first) {
            state.counters["first_ms"] = seconds * 1000.0;
            first = false;
        }
        state.SetIterationTime(seconds);
        host.RunFrames(1);
    }
    Vun_DeleteDirectory(folder.c_str());
}

BENCHMARK(FirstPaintedFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// Wall seconds of `kestro run bench/webview --headless --frames F -- ARG`.
double RunGame(bool withWebView, long frames) {
    std::vector<std::string> args = {KESTRO_EXECUTABLE, "run",     KESTRO_BENCH_GAMES "/webview", "--headless",
                                     "--frames",        std::to_string(frames), "--size", "320x480", "--",
                                     withWebView ? "1" : "0"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void GameFrameTime(benchmark::State& state) {
    const bool withWebView = state.range(0) != 0;
    constexpr long kShort = 30;
    constexpr long kExtra = 600;
    for (auto _ : state) {
        const double shortRun = RunGame(withWebView, kShort);
        const double longRun = RunGame(withWebView, kShort + kExtra);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("kestro run failed");
            return;
        }
        state.SetIterationTime(std::max(0.0, longRun - shortRun) / kExtra);
    }
}

BENCHMARK(GameFrameTime)->ArgName("webView")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
