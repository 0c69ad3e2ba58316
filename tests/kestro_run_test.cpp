// `kestro run` as a game developer uses it: output, determinism and exit
// status.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "Vun_File.h"

namespace {

// Runs the built command line tool as a child process on small game folders and checks its
// standard output and exit status. Each test writes a game's Lua files into a temporary folder, or
// uses the example game, passes the folder to Kestro and compares the Result. The folder object
// has to stay alive until the tool has finished, because its destructor deletes the files.
struct Result {
    int status = -1;
    std::string output;
};

// Runs the kestro tool with the arguments; standard error is dropped.
Result Kestro(const std::string& arguments)
{
    Result result;
    std::string command = std::string(KESTRO_TOOL) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        return result;
    }
    char buffer[256];
    size_t count;
    // fread returns 0 at the end of the output. The count is passed to append because the buffer
    // is not null-terminated.
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        result.output.append(buffer, count);
    }
    int status = pclose(pipe);
    // Stays at -1 when the tool did not exit by itself, for example when a signal ended it, so a
    // crash cannot pass for an expected status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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
    const std::string example = std::string("run ") + KESTRO_EXAMPLES + "/hello --headless --frames 100 -- one two";
    Result first = Kestro(example);
    EXPECT_EQ(0, first.status);
    // 944 ms is 59 intervals of 16 ms, the first of the 60 frames being at time 0.
    EXPECT_EQ("Hello from the example game (2 launch arguments)\n"
              "Counted 60 frames in 944 ms; quitting\n", first.output);
    EXPECT_EQ(first.output, Kestro(example).output);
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
    // At 30 fps a frame lasts 33 whole milliseconds, so frames 0, 1 and 2 come at 0, 33 and 66.
    // print separates its arguments with tabs.
    EXPECT_EQ("config gone:\ttrue\n"
              "system\tapplicationStart\n"
              "enterFrame\t0\t0\nlateUpdate\t0\n"
              "enterFrame\t1\t33\nlateUpdate\t1\n"
              "enterFrame\t2\t66\nlateUpdate\t2\n"
              "system\tapplicationExit\n", result.output);
}

TEST(KestroRun, ExitStatus)
{
    GameFolder failing;
    failing.Write("config.lua", "application = { content = { exitOnError = true } }");
    failing.Write("main.lua", "print('before') local t = nil print(t.x)");
    Result result = Kestro("run " + failing.fPath + " --headless --frames 3");
    EXPECT_EQ(1, result.status);
    // The output must begin with this line; what follows it is left open.
    EXPECT_EQ(0u, result.output.find("before\n"));

    GameFolder empty;
    EXPECT_EQ(1, Kestro("run " + empty.fPath + " --headless --frames 3").status);
    EXPECT_EQ(1, Kestro("run " + empty.fPath + "/missing --headless --frames 3").status);
    // Status 2 is for command lines that are not accepted, here headless without a frame count;
    // status 1 is for games that fail to load or run.
    EXPECT_EQ(2, Kestro("run " + empty.fPath + " --headless").status);
    EXPECT_EQ(2, Kestro("run " + empty.fPath + " --frames 0").status);
    EXPECT_EQ(2, Kestro("run").status);
}

} // namespace

#endif
