// `kestro run` as a game developer uses it: output, determinism and exit
// status.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KestroGameCenterCache.h"
#include "KestroGameCenterTurnBased.h"
#include "KestroGameCenterService.h"
#include "Vun_File.h"

namespace KestroRunTests {

namespace {

struct Result {
    int status = -1;
    std::string output;
    // The line the runtime prints first about the device it runs on.
    std::string platform;
    // What the command itself says, on standard error.
    std::string errors;
};

constexpr char kPlatformLine[] = "Platform: ";

std::string ReadWholeFile(const std::string& path);

// Runs the kestro tool with the arguments (after prefix, a shell command's
// start); standard error is kept apart, and so is the platform line from the
// game's own output.
Result Kestro(const std::string& arguments, const std::string& prefix = "")
{
    Result result;
    char errors[] = "/tmp/kestro-run-errors-XXXXXX";
    const int errorsFile = mkstemp(errors);
    if (errorsFile < 0)
    {
        return result;
    }
    close(errorsFile);
    std::string command = prefix + std::string(KESTRO_TOOL) + " " + arguments + " 2>" + errors;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        unlink(errors);
        return result;
    }
    char buffer[256];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        result.output.append(buffer, count);
    }
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errors = ReadWholeFile(errors);
    unlink(errors);
    if (result.output.compare(0, sizeof(kPlatformLine) - 1, kPlatformLine) == 0)
    {
        const size_t end = result.output.find('\n');
        result.platform = result.output.substr(0, end);
        result.output.erase(0, end == std::string::npos ? end : end + 1);
    }
    return result;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        {
            bytes.append(buffer, count);
        }
        std::fclose(file);
    }
    return bytes;
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

class GameFolder {
public:
    GameFolder() : fPath(Vun_MakeTempDirectory("/tmp/kestro-run-test-XXXXXX")) {}
    ~GameFolder() { Vun_DeleteDirectory(fPath.c_str()); }

    void Write(const char* name, const std::string& text)
    {
        std::string path = fPath + "/" + name;
        Vun_WriteFile(path.c_str(), text.data(), static_cast<int32_t>(text.size()));
    }

    std::string fPath;
};

TEST(KestroRun, ExampleGameRunsHeadlessAndTheSameEveryTime)
{
    GameFolder shots;
    const std::string example = std::string("run ") + KESTRO_EXAMPLES + "/hello --headless --frames 100 --size 160x240";
    Result first = Kestro(example + " --screenshot " + shots.fPath + "/first.png -- one two");
    EXPECT_EQ(0, first.status);
    EXPECT_EQ("Hello from the example game (2 launch arguments)\n", first.output);
    // The device the runtime pretends to be, named first as a device does.
    EXPECT_EQ(0u, first.platform.find("Platform: iPhone / iPhone12,1 / 13.5 / ")) << first.platform;
    Result second = Kestro(example + " --screenshot " + shots.fPath + "/second.png -- one two");
    EXPECT_EQ(first.output, second.output);
    const std::string a = ReadWholeFile(shots.fPath + "/first.png");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadWholeFile(shots.fPath + "/second.png"));
}

TEST(KestroRun, FramesEventsAndTeardown)
{
    GameFolder game;
    game.Write("config.lua", "application = { content = { width = 320, height = 480, fps = 30 } }");
    game.Write("main.lua", R"lua(
        print("config gone:", application == nil)
        Runtime:addEventListener("system", function(e) print("system", e.type) end)
        Runtime:addEventListener("enterFrame", function(e) print("enterFrame", e.frame, e.time) end)
        Runtime:addEventListener("lateUpdate", function(e) print("lateUpdate", e.frame) end)
    )lua");
    Result result = Kestro("run " + game.fPath + " --headless --frames 3");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("config gone:\ttrue\n"
              "system\tapplicationStart\n"
              "enterFrame\t0\t0\nlateUpdate\t0\n"
              "enterFrame\t1\t33.333\nlateUpdate\t1\n"
              "enterFrame\t2\t66.666\nlateUpdate\t2\n"
              "system\tapplicationExit\n", result.output);
}

TEST(KestroRun, ExitStatus)
{
    GameFolder failing;
    failing.Write("config.lua", "application = { content = { exitOnError = true } }");
    failing.Write("main.lua", "print('before') local t = nil print(t.x)");
    Result result = Kestro("run " + failing.fPath + " --headless --frames 3");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(0u, result.output.find("before\n"));

    GameFolder empty;
    EXPECT_EQ(1, Kestro("run " + empty.fPath + " --headless --frames 3").status);
    EXPECT_EQ(1, Kestro("run " + empty.fPath + "/missing --headless --frames 3").status);
    EXPECT_EQ(2, Kestro("run " + empty.fPath + " --headless").status);
    EXPECT_EQ(2, Kestro("run " + empty.fPath + " --frames 0").status);
    EXPECT_EQ(2, Kestro("run").status);
}

// The command answers as commands do: the version and the usage when asked
// for them (status 0), a mistake named with the usage after it (status 2),
// and a run that nothing would end refused at once with what to give.
TEST(KestroRun, TheCommandLineAnswersAsCommandsDo)
{
    GameFolder game;
    game.Write("main.lua", "print('ran')");
    const std::string version = "kestro 3.0.0 (build 2026.1)\n";
    // The bound only keeps a run that spins from hanging the suite.
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 300 ";
    struct Case {
        std::string arguments;
        std::string prefix;
        int status;
        std::string output;  // the whole of standard output
        std::string says;    // a line of standard error
    };
    const Case cases[] = {
        {"--version", "", 0, version, ""},
        {"run --version", "", 0, version, ""},
        {"run " + game.fPath + " --version", "", 0, version, ""},
        {"--help", "", 0, "", ""},
        {"run --help", "", 0, "", ""},
        {"run " + game.fPath + " --headless --frames=2", "", 2, "",
         "kestro run: unknown option --frames=2 (give the value after a space: --frames 2)"},
        {"run " + game.fPath + " --headless --frames 2 --fast", "", 2, "", "kestro run: unknown option --fast"},
        {"run " + game.fPath + " " + game.fPath + " --headless --frames 2", "", 2, "", ""},
        {"--verbose", "", 2, "", "kestro: unknown option --verbose"},
        {"play " + game.fPath, "", 2, "", "kestro: unknown command play"},
        {"run " + game.fPath, noDisplay, 2, "",
         "kestro run: no display to open a window on; for a run without a window give --headless --frames N"},
        {"run " + game.fPath + " --frames 1", noDisplay, 0, "ran\n", "kestro run: no display; running headless"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        Result result = Kestro(c.arguments, c.prefix);
        EXPECT_EQ(c.status, result.status) << result.errors;
        if (c.arguments.find("--help") != std::string::npos)
        {
            EXPECT_EQ(0u, result.output.find("usage: kestro ")) << result.output;
        }
        else
        {
            EXPECT_EQ(c.output, result.output);
        }
        // A mistake is followed by the usage; the refused run has its hint
        // alone.
        if (c.status == 2)
        {
            EXPECT_EQ(c.prefix.empty(), result.errors.find("usage: ") != std::string::npos) << result.errors;
        }
        if (!c.says.empty())
        {
            EXPECT_NE(std::string::npos, result.errors.find(c.says + "\n")) << result.errors;
        }
    }
}

// A run during which the game raised an error that it did not handle ends
// with status 1 and says so last; an error its "unhandledError" listener
// handled does not count. Without the error's alert (showRuntimeErrors is
// false) the frames run on after the error, as they did.
TEST(KestroRun, AnErrorTheGameDidNotHandleFailsTheRun)
{
    const std::string lastLine = "kestro run: the game reported 1 error it did not handle; exit status 1\n";
    struct Case {
        const char* name;
        const char* main;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"in the main chunk", "print('start') local t = nil print(t.x)", 1, "start\n"},
        {"in a frame",
         "Runtime:addEventListener('enterFrame', function(e) if e.frame == 1 then error('boom') end end)"
         " timer.performWithDelay(100, function() print('later') end)",
         1, "later\n"},
        {"handled",
         "Runtime:addEventListener('unhandledError', function(e) print('handled', e.errorMessage) return true end)"
         " error('boom', 0)",
         0, "handled\tboom\n"},
        {"none", "print('fine')", 0, "fine\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameFolder game;
        game.Write("config.lua", "application = { showRuntimeErrors = false }");
        game.Write("main.lua", c.main);
        Result result = Kestro("run " + game.fPath + " --headless --frames 8");
        EXPECT_EQ(c.status, result.status) << result.errors;
        // Only the game's own lines: the engine's report of the error stands
        // between them.
        std::string printed;
        for (size_t at = 0; at < result.output.size();)
        {
            const size_t end = result.output.find('\n', at);
            const std::string line = result.output.substr(at, end - at);
            if (line == "start" || line == "later" || line == "fine" || line.rfind("handled", 0) == 0)
            {
                printed += line + "\n";
            }
            at = end == std::string::npos ? end : end + 1;
        }
        EXPECT_EQ(c.output, printed) << result.output;
        const size_t said = result.errors.rfind(lastLine);
        if (c.status == 1)
        {
            EXPECT_EQ(result.errors.size() - lastLine.size(), said) << result.errors;
        }
        else
        {
            EXPECT_EQ(std::string::npos, said) << result.errors;
        }
    }
}

// The built-in libraries in a whole game: timers and transitions run from the
// frame tick on the headless run's virtual clock (30 fps: a display cycle
// every 1/30 s),
// json round-trips. Function listeners run before the transition library's
// table listener, so "midway" sees the value of the previous frame.
TEST(KestroRun, BuiltInLibrariesRunOnTheFrameClock)
{
    GameFolder game;
    game.Write("config.lua", "application = { content = { width = 320, height = 480, fps = 30 } }");
    game.Write("main.lua", R"lua(
        local json = require("json")
        timer.performWithDelay(100, function(e) print("timer", e.count, system.getTimer()) end, 3)
        local obj = { x = 0 }
        transition.to(obj, { time = 200, x = 100,
            onComplete = function(o) print("transition done", o.x, system.getTimer()) end })
        local decoded = json.decode(json.encode({ a = 1, list = { 1, 2, 3 } }))
        print("json", decoded.a, #decoded.list, json.decode("[1,null]")[2] == nil)
        local paused = timer.performWithDelay(50, function() print("never") end)
        timer.pause(paused)
        print("cancel paused", timer.cancel(paused))
        Runtime:addEventListener("enterFrame", function(e)
            if e.frame == 4 then print("midway", obj.x, e.time) end
        end)
    )lua");
    Result result = Kestro("run " + game.fPath + " --headless --frames 15");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("json\t1\t3\ttrue\n"
              "cancel paused\t50\t1\n"
              "timer\t1\t100\n"
              "midway\t50\t133.333\n"
              "transition done\t100\t200\n"
              "timer\t2\t200\n"
              "timer\t3\t300\n",
              result.output);
}

// A run stands on the device's platform: the information dictionary beside
// the game names the application, the application's folders live under the
// run's own root and preferences keep their types.
TEST(KestroRun, GamesRunOnTheDevicePlatform)
{
    GameFolder game;
    game.Write("Info.json", R"json({"CFBundleDisplayName": "Caf\u00e9", "CFBundleVersion": "1.2",
        "CFBundleIdentifier": "com.example.run"})json");
    game.Write("main.lua", R"lua(
        print(system.getInfo("appName"), system.getInfo("appVersionString"), system.getInfo("bundleID"))
        local path = system.pathForFile("notes.txt", system.DocumentsDirectory)
        print(path:match("/Documents/notes.txt$") ~= nil)
        local file = assert(io.open(path, "w")) file:write("kept") file:close()
        print(system.setPreferences("app", { count = 3, name = "x" }))
        print(system.getPreference("app", "count", "number"), system.getPreference("app", "name", "string"))
        print(system.getIdleTimer())
    )lua");
    Result result = Kestro("run " + game.fPath + " --headless --frames 2");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("Caf\xc3\xa9\t1.2\tcom.example.run\ntrue\ntrue\n3\tx\ntrue\n", result.output);

    // A broken information dictionary stops the run before the game starts.
    game.Write("Info.json", "{\"CFBundleDisplayName\": ");
    result = Kestro("run " + game.fPath + " --headless --frames 2");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.output);
}

// build.settings and Info.json are read only from regular files, in a game
// folder and in a built bundle: a folder, a pipe or a device in their place
// is reported (a broken Info.json stops the run), never read for ever.
TEST(KestroRun, SettingsAndInfoAreReadOnlyFromRegularFiles)
{
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1536\" timeout 300 ";
#else
    const std::string limit = "ulimit -v 3145728; timeout 300 ";
#endif
    struct Case {
        const char* name;
        const char* file;
        const char* target;  // null: a folder; "fifo": a pipe; else a link
        bool built;          // run as a built bundle
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"settings_folder", "build.settings", nullptr, false, 0, "hi\n"},
        {"info_folder", "Info.json", nullptr, false, 0, "hi\n"},  // the build leaves it out
        {"bundle_settings_folder", "build.settings", nullptr, true, 0, "hi\n"},
        {"bundle_info_folder", "Info.json", nullptr, true, 1, ""},
        {"bundle_settings_pipe", "build.settings", "fifo", true, 0, "hi\n"},
        {"bundle_settings_zero", "build.settings", "/dev/zero", true, 0, "hi\n"},
        {"bundle_info_zero", "Info.json", "/dev/zero", true, 1, ""},
        {"bundle_info_dangling", "Info.json", "/nonexistent/Info.json", true, 0, "hi\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameFolder game;
        game.Write("main.lua", "print('hi')");
        std::string folder = game.fPath;
        if (c.built)
        {
            folder += "/bundle";
            ASSERT_EQ(0, Kestro("build " + game.fPath + " " + folder).status);
        }
        const std::string path = folder + "/" + c.file;
        if (!c.target)
        {
            ASSERT_TRUE(std::filesystem::create_directories(path));
        }
        else if (std::string(c.target) == "fifo")
        {
            ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
        }
        else
        {
            std::filesystem::create_symlink(c.target, path);
        }
        Result result = Kestro("run " + folder + " --headless --frames 2", limit);
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.output, result.output);
    }
}

// Without a display a run that did not ask to be headless still runs, on the
// headless host.
TEST(KestroRun, NoDisplayFallsBackToHeadless)
{
    GameFolder game;
    game.Write("main.lua", "Runtime:addEventListener('enterFrame', function(e) print('frame', e.frame) end)");
    std::string saved[2];
    const char* variables[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    bool had[2] = {false, false};
    for (int i = 0; i < 2; ++i)
    {
        if (const char* value = std::getenv(variables[i]))
        {
            had[i] = true;
            saved[i] = value;
        }
        unsetenv(variables[i]);
    }
    Result result = Kestro("run " + game.fPath + " --frames 2");
    for (int i = 0; i < 2; ++i)
    {
        if (had[i])
        {
            setenv(variables[i], saved[i].c_str(), 1);
        }
    }
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("frame\t0\nframe\t1\n", result.output);
}

// A game run from its folder runs from a copy built for the run, made under
// TMPDIR, which the messages leave out: a syntax error names the game's
// file, a missing module's search list the game's folder, each folder once.
TEST(KestroRun, MessagesNameTheGamesOwnFiles)
{
    GameFolder temporary;
    const std::string tmpdir = "TMPDIR=" + temporary.fPath + " ";
    GameFolder game;

    game.Write("main.lua", "print('start'\nlocal = 1");
    Result result = Kestro("run " + game.fPath + " --headless --frames 2", tmpdir);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.output);
    EXPECT_EQ(0u, result.errors.find("kestro: main.lua:2: ")) << result.errors;
    const std::string notRun = "\nkestro run: the game in " + game.fPath + " was not run\n";
    EXPECT_EQ(result.errors.size() - notRun.size(), result.errors.find(notRun)) << result.errors;
    EXPECT_EQ(std::string::npos, result.errors.find(temporary.fPath)) << result.errors;

    game.Write("main.lua", "print('in ' .. system.pathForFile(nil, system.ResourceDirectory))\nrequire('nothere')");
    result = Kestro("run " + game.fPath + " --headless --frames 2", tmpdir);
    EXPECT_EQ(1, result.status);
    const std::string copy = "in " + temporary.fPath + "/kestro-run-";
    EXPECT_EQ(0u, result.output.find(copy)) << result.output;
    const std::string report = result.output.substr(result.output.find('\n') + 1);
    EXPECT_EQ(std::string::npos, report.find(temporary.fPath)) << report;
    EXPECT_NE(std::string::npos, report.find("module 'nothere' not found:")) << report;
    const std::string searched = "no file '" + game.fPath + "/nothere.lua'";
    const size_t first = report.find(searched);
    EXPECT_NE(std::string::npos, first) << report;
    EXPECT_EQ(std::string::npos, report.find(searched, first + 1)) << report;
    EXPECT_NE(std::string::npos, report.find("no file '" + game.fPath + "/kestro-plugins/nothere.so'")) << report;
}

// A relative screenshot name is read from the folder the command was given
// in, also when the game changes its working folder.
TEST(KestroRun, ARelativeScreenshotIsWrittenWhereTheCommandWasGiven)
{
    GameFolder game;
    game.Write("main.lua", "display.setDefault('background', 1, 0, 0) require('lfs').chdir('/')");
    GameFolder work;
    Result result = Kestro("run " + game.fPath + " --headless --frames 2 --size 8x8 --screenshot shot.png",
                           "cd " + work.fPath + " && ");
    EXPECT_EQ(0, result.status) << result.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(work.fPath + "/shot.png")) << result.errors;
}

// A runtime error shown to the user suspends the game behind its alert: no
// further frames run, and the run still ends at its frames, failed; answered
// (--alert-button), the alert ends the application at once.
TEST(KestroRun, RuntimeErrorAlertSuspendsTheGame)
{
    GameFolder game;
    game.Write("config.lua", "application = { showRuntimeErrors = true }");
    game.Write("main.lua", R"lua(
        Runtime:addEventListener("enterFrame", function(e)
            if e.frame == 2 then local t = nil print(t.x) end
            print("frame", e.frame)
        end)
    )lua");
    Result result = Kestro("run " + game.fPath + " --headless --frames 6");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(0u, result.output.find("frame\t0\nframe\t1\n"));
    EXPECT_EQ(std::string::npos, result.output.find("frame\t3")) << result.output;
    EXPECT_NE(std::string::npos, result.errors.find("Runtime error: ")) << result.errors;

    result = Kestro("run " + game.fPath + " --headless --frames 6 --alert-button 1");
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.output.find("alert: Runtime error: button 1 (OK)\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("Pelvanto Runtime Error: ")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("frame\t3")) << result.output;
}

// A headless run given a data folder keeps the application's files there:
// the second run of the database game finds the first run's rows.
TEST(KestroRun, DataFolderKeepsTheFilesForTheNextRun)
{
    GameFolder data;
    const std::string run = std::string("run ") + KESTRO_GAMES + "/sqlite --headless --frames 2 --data " + data.fPath;
    Result first = Kestro(run);
    Result second = Kestro(run);
    EXPECT_EQ(0, first.status);
    EXPECT_EQ(0, second.status);
    EXPECT_NE(std::string::npos, first.output.find("\nrows at start: 0\n")) << first.output;
    EXPECT_NE(std::string::npos, first.output.find("\nrows now: 3\n")) << first.output;
    EXPECT_NE(std::string::npos, second.output.find("\nrows at start: 3\n")) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("\nrow: [Robert'); DROP TABLE scores;--] 75 nil\n"));
    EXPECT_NE(std::string::npos, second.output.find("\nrows now: 6\n")) << second.output;
    EXPECT_FALSE(ReadWholeFile(data.fPath + "/Documents/scores.db").empty());
}

// A game or a bundle named from the working folder is found from the root:
// a game that changes the working folder (lfs.chdir) still finds its images.
TEST(KestroRun, AGameNamedFromTheWorkingFolderFindsItsFilesAfterAChangeOfFolder)
{
    GameFolder work;
    const std::string game = work.fPath + "/game";
    std::filesystem::create_directories(game + "/images");
    std::filesystem::copy_file(std::string(KESTRO_GAMES) + "/images/red.png", game + "/images/red.png");
    WriteWholeFile(game + "/main.lua", R"lua(
        local lfs = require("lfs")
        print("before", display.newImage("images/red.png") ~= nil)
        lfs.chdir("/")
        print("after", display.newImage("images/red.png") ~= nil)
        print("path", system.pathForFile("images/red.png", system.ResourceDirectory):sub(1, 1))
    )lua");
    const std::string inWork = "cd '" + work.fPath + "' && ";
    ASSERT_EQ(0, Kestro("build game bundle", inWork).status);
    for (const char* folder : {"game", "./bundle/", "game/../bundle"})
    {
        SCOPED_TRACE(folder);
        Result result = Kestro(std::string("run ") + folder + " --headless --frames 2", inWork);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ("before\ttrue\nafter\ttrue\npath\t/\n", result.output);
    }
}

// A headless run's own folder goes with it, also after a web popup: the
// browser, whose processes write their caches there, is ended first.
TEST(KestroRun, AWebPopupLeavesNoFolderBehind)
{
    GameFolder game;
    game.Write("page.html", "<title>Page</title><p>A page</p>");
    game.Write("main.lua", R"lua(
        print("caches " .. system.pathForFile("", system.CachesDirectory))
        native.showWebPopup("page.html", { baseUrl = system.ResourceDirectory })
    )lua");
    Result result = Kestro("run " + game.fPath + " --headless --frames 3");
    EXPECT_EQ(0, result.status);
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string prefix = std::string("caches ") + (tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/kestro-run-";
    const size_t start = result.output.find(prefix);
    ASSERT_NE(std::string::npos, start) << result.output;
    const size_t end = result.output.find('/', start + prefix.size());
    const std::string root = result.output.substr(start + 7, end - start - 7);
    EXPECT_FALSE(std::filesystem::exists(root)) << root;
}

// The cloud key-value store keeps what one run set for the next run.
TEST(KestroRun, CloudKeyValuesAreThereInALaterRun)
{
    GameFolder data;
    const std::string run = std::string("run ") + KESTRO_GAMES + "/icloud_kvs --headless --frames 10 --data " + data.fPath;
    Result first = Kestro(run);
    Result second = Kestro(run);
    ASSERT_EQ(0, first.status) << first.output;
    ASSERT_EQ(0, second.status) << second.output;
    EXPECT_NE(std::string::npos, first.output.find("score at start\tnil\n")) << first.output;
    EXPECT_NE(std::string::npos, second.output.find("score at start\t42\n")) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("\nprofile at start\t3\tb\n")) << second.output;
}

// Purchases are kept in the data folder: a restore in a second run finds the
// first run's purchases, and a receipt edited by hand no longer restores.
TEST(KestroRun, StorePurchasesAreRestoredInALaterRun)
{
    GameFolder data;
    const std::string run = std::string("run ") + KESTRO_GAMES + "/store --headless --frames 20 --data " + data.fPath;
    Result first = Kestro(run);
    ASSERT_EQ(0, first.status) << first.output;
    EXPECT_EQ(std::string::npos, first.output.find("this run false")) << first.output;
    Result second = Kestro(run);
    ASSERT_EQ(0, second.status) << second.output;
    // Both runs' purchases of noads and coins100 come back; the first run's
    // are not this run's.
    size_t earlier = 0;
    for (size_t at = second.output.find("this run false"); at != std::string::npos;
         at = second.output.find("this run false", at + 1))
    {
        ++earlier;
    }
    EXPECT_EQ(2u, earlier) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("\ntransaction: restored | noads |")) << second.output;

    // Hand-edit one receipt: it is reported and left out of the next restore.
    const std::string receipts = data.fPath + "/Application Support/store/receipts";
    std::string edited;
    for (const std::string& name : ListFolder(receipts))
    {
        std::string text = ReadWholeFile(receipts + "/" + name);
        const size_t quantity = text.find("\"quantity\":1");
        if (quantity != std::string::npos)
        {
            text.replace(quantity, 12, "\"quantity\":9");
            WriteWholeFile(receipts + "/" + name, text);
            edited = name;
            break;
        }
    }
    ASSERT_FALSE(edited.empty());
    Result third = Kestro(run);
    ASSERT_EQ(0, third.status) << third.output;
    EXPECT_NE(std::string::npos, third.output.find("is missing or altered; it is ignored")) << third.output;
    size_t restored = 0;
    for (size_t at = third.output.find("transaction: restored"); at != std::string::npos;
         at = third.output.find("transaction: restored", at + 1))
    {
        ++restored;
    }
    EXPECT_EQ(5u, restored) << third.output;
}

// The game service keeps its scores and the manager's score cache in the data
// folder: a second run finds the first run's best score in both.
TEST(KestroRun, GameServiceScoresAreCachedForALaterRun)
{
    GameFolder data;
    const std::string run =
        std::string("run ") + KESTRO_GAMES + "/gamecenter --headless --frames 60 --size 320x480 --data " + data.fPath;
    Result first = Kestro(run);
    ASSERT_EQ(0, first.status) << first.output;
    EXPECT_NE(std::string::npos, first.output.find("\nbest at start:\tsuccess\t0\n")) << first.output;
    Result second = Kestro(run);
    ASSERT_EQ(0, second.status) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("\nbest at start:\tsuccess\t700\n")) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("\ndone\n")) << second.output;

    const std::string folder = data.fPath + "/Application Support/gamecenter";
    Kestro::GameCenterCache cache(folder + "/" + Kestro::GameCenterCache::kFileName);
    const std::string player = Kestro::GameCenterService("", folder).GetLocalPlayer().fPlayerID;
    EXPECT_EQ(std::optional<int64_t>(700), cache.GetBestScore(player, "high"));
    EXPECT_EQ(std::optional<int64_t>(42), cache.GetBestScore(player, "laps"));
    EXPECT_TRUE(cache.GetSavedScores().empty());
    // The achievement reached 100 in each run and was reset after it.
    EXPECT_FALSE(cache.GetAchievementPercent(player, "secret").has_value());
}


// A turn deadline is kept with the match: a later run, once it is over,
// gives the participant the outcome "timeExpired" and moves the turn on.
TEST(KestroRun, TurnDeadlinesOutliveTheRun)
{
    GameFolder data;
    const std::string run = std::string("run ") + KESTRO_GAMES +
                            "/gamecenter_turnbased_later --headless --frames 20 --size 320x480 --data " + data.fPath;
    Result first = Kestro(run);
    ASSERT_EQ(0, first.status) << first.output;
    ASSERT_NE(std::string::npos, first.output.find("waiting for Ada:\tturnEnded\n")) << first.output;

    // The deadline passes between the runs.
    const std::string folder = data.fPath + "/Application Support/gamecenter";
    {
        Kestro::GameCenterMatches store(folder);
        const std::string player = Kestro::GameCenterService("", folder).GetLocalPlayer().fPlayerID;
        std::vector<Kestro::GKTurnBasedMatch> matches;
        std::string error;
        ASSERT_TRUE(store.LoadAll(player, matches, error)) << error;
        ASSERT_EQ(1u, matches.size());
        EXPECT_EQ(1, matches[0].fCurrent);
        EXPECT_GT(matches[0].fTurnDeadline, static_cast<int64_t>(std::time(nullptr)));
        matches[0].fTurnDeadline = static_cast<int64_t>(std::time(nullptr)) - 1;
        ASSERT_TRUE(store.Save(matches[0], error)) << error;
    }
    Result second = Kestro(run);
    ASSERT_EQ(0, second.status) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("kept:\t1\tG:1001\n")) << second.output;
    EXPECT_NE(std::string::npos,
              second.output.find("event:\treceivedTurnEventForMatch\ttrue\tme:none G:1001:timeExpired\n"))
        << second.output;
}

} // namespace

} // namespace KestroRunTests

#endif
