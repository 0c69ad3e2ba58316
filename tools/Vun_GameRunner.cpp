#include "Vun_GameRunner.h"

#include "Vun_AbsoluteTime.h"
#include "Vun_Allocator.h"
#include "Vun_File.h"
#include "Vun_GameBuilder.h"
#include "Vun_Log.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

#include "lua.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const char kArchiveName[] = "resource.kestro-archive";

// The frame timer of a run: the run loop fires it, so it only keeps its state
// and interval.
class RunTimer : public Vun::PlatformTimer {
public:
    explicit RunTimer(Vun::MCallback& callback) : PlatformTimer(callback) {}

    void Start() override { fRunning = true; }
    void Stop() override { fRunning = false; }
    void SetInterval(unsigned int milliseconds) override { fInterval = milliseconds; }
    bool IsRunning() const override { return fRunning; }

    unsigned int GetInterval() const { return fInterval; }
    void Fire() { fCallback(); }

private:
    bool fRunning = false;
    unsigned int fInterval = 33;
};

bool Exists(const std::string& path)
{
    struct stat info;
    return 0 == stat(path.c_str(), &info);
}

// The minimal platform of a command-line run: the bundle's files, a private
// temporary folder for the writable directories, script-error alerts on
// standard error, and no native services.
class RunPlatform : public Vun::MPlatform {
public:
    RunPlatform(Vun_Allocator* allocator, std::string bundle, std::string data)
        : fAllocator(allocator), fBundle(std::move(bundle)), fData(std::move(data))
    {
    }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }

    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override
    {
        fTimer = new RunTimer(callback);
        return fTimer;
    }

    void RuntimeErrorNotification(const char* errorType, const char* message,
                                  const char* stacktrace) const override
    {
        std::fprintf(stderr, "%s: %s\n", errorType ? errorType : "Runtime error", message ? message : "");
        if (stacktrace && *stacktrace)
        {
            std::fprintf(stderr, "%s\n", stacktrace);
        }
        std::fflush(stderr);
    }

    void RaiseError(int code, const char* message) const override
    {
        std::fprintf(stderr, "kestro run: engine error %d%s%s\n", code, message ? ": " : "", message ? message : "");
    }

    void PathForFile(const char* filename, int baseDir, int flags, Vun::String& result) const override
    {
        result.Set(nullptr);
        std::string directory = DirectoryFor(baseDir);
        if (directory.empty())
        {
            return;
        }
        if (!filename)
        {
            result.Set(directory.c_str());
            return;
        }
        std::string path = directory + "/" + filename;
        // As in an application bundle, the resource directories only give
        // paths of files that are there.
        bool isResource = (baseDir == kResourceDir || baseDir == kSystemResourceDir);
        if ((isResource || (flags & kTestFileExists)) && !Exists(path))
        {
            return;
        }
        result.Set(path.c_str());
    }

    void BeginRuntime(const Vun::Runtime&) const override {}
    void EndRuntime(const Vun::Runtime&) const override {}
    void Suspend() const override {}
    void Resume() const override {}

    RunTimer* GetTimer() const { return fTimer; }

private:
    std::string DirectoryFor(int baseDir) const
    {
        switch (baseDir)
        {
            case kResourceDir:
            case kSystemResourceDir:
                return fBundle;
            case kDocumentsDir:
                return fData + "/Documents";
            case kTmpDir:
                return fData + "/tmp";
            case 7:  // caches
            case 8:  // system caches
                return fData + "/Caches";
            case 11:  // application support
                return fData + "/Application Support";
            default:
                return std::string();
        }
    }

    Vun_Allocator* fAllocator;
    std::string fBundle;
    std::string fData;
    mutable RunTimer* fTimer = nullptr;
};

// Script print and the engine's system-log messages go to standard output,
// one message a line, so that a game's output can be read and tested.
class StandardOutputLog : public Vun::MSystemLog {
public:
    void Write(const char* message) override
    {
        std::fputs(message, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

// The run starts the game as loaded; it has no hooks of its own.
class RunDelegate : public Vun::MRuntimeDelegate {
};

// Folders made for this run; removed when the process ends, also when the
// game ends it (os.exit, exitOnError).
std::vector<std::string>& TemporaryFolders()
{
    static std::vector<std::string> sFolders;
    return sFolders;
}

void RemoveTemporaryFolders()
{
    for (const std::string& folder : TemporaryFolders())
    {
        Vun_DeleteDirectory(folder.c_str());
    }
    TemporaryFolders().clear();
}

std::string MakeTemporaryFolder()
{
    std::string folder = Vun_MakeTempDirectory("/tmp/kestro-run-XXXXXX");
    if (!folder.empty())
    {
        if (TemporaryFolders().empty())
        {
            std::atexit(RemoveTemporaryFolders);
        }
        TemporaryFolders().push_back(folder);
    }
    return folder;
}

int Usage()
{
    std::fprintf(stderr, "usage: kestro run DIR [--headless] [--frames N] [-- ARG...]\n");
    return 2;
}

struct RunOptions {
    const char* directory = nullptr;
    bool headless = false;
    long frames = -1;  // until the game exits
    std::vector<const char*> arguments;
};

bool ParseFrames(const char* text, long* frames)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < 1)
    {
        return false;
    }
    *frames = value;
    return true;
}

// Fills the launch-arguments table: {args = {...}}.
void PushLaunchArguments(Vun::Runtime& runtime, const std::vector<const char*>& arguments)
{
    lua_State* L = runtime.VMState();
    runtime.PushLaunchArgs(true);
    lua_createtable(L, static_cast<int>(arguments.size()), 0);
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        lua_pushstring(L, arguments[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, "args");
    lua_pop(L, 1);
}

} // namespace

int Vun_RunGame(int argc, char** argv)
{
    RunOptions options;
    for (int i = 0; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (0 == std::strcmp(argument, "--"))
        {
            options.arguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (0 == std::strcmp(argument, "--headless"))
        {
            options.headless = true;
        }
        else if (0 == std::strcmp(argument, "--frames"))
        {
            if (i + 1 >= argc || !ParseFrames(argv[i + 1], &options.frames))
            {
                std::fprintf(stderr, "kestro run: --frames needs a number of frames of 1 or more\n");
                return Usage();
            }
            ++i;
        }
        else if (argument[0] == '-' || options.directory)
        {
            return Usage();
        }
        else
        {
            options.directory = argument;
        }
    }
    if (!options.directory)
    {
        return Usage();
    }
    if (options.headless && options.frames < 0)
    {
        std::fprintf(stderr, "kestro run: a headless run needs --frames N\n");
        return Usage();
    }
    if (!Vun_IsDirectory(options.directory))
    {
        std::fprintf(stderr, "kestro run: %s is not a folder\n", options.directory);
        return 1;
    }

    // A bundle is run as it is; a game folder is built first.
    std::string bundle = options.directory;
    if (!Exists(bundle + "/" + kArchiveName))
    {
        if (!Exists(bundle + "/main.lua") && !Exists(bundle + "/config.lua"))
        {
            std::fprintf(stderr, "kestro run: %s holds neither %s nor main.lua\n", options.directory, kArchiveName);
            return 1;
        }
        std::string built = MakeTemporaryFolder();
        if (built.empty() || 0 != Vun_BuildGame(options.directory, built.c_str()))
        {
            std::fprintf(stderr, "kestro run: could not build the game in %s\n", options.directory);
            return 1;
        }
        bundle = built;
    }

    std::string data = MakeTemporaryFolder();
    for (const char* folder : {"/Documents", "/tmp", "/Caches", "/Application Support"})
    {
        Vun_MakeDirectories((data + folder).c_str());
    }

    static StandardOutputLog sLog;
    Vun_LogSetSystemLog(&sLog);
    Vun_LogSetSink(Vun::LogSink::kStandardOutput);

    Vun::VirtualClock clock;
    if (options.headless)
    {
        clock.Install();
    }

    Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
    int status = 0;
    {
        RunPlatform platform(allocator, bundle, data);
        RunDelegate delegate;
        auto runtime = std::make_unique<Vun::Runtime>(platform);
        runtime->SetDelegate(&delegate);

        if (0 != runtime->LoadApplication(Vun::Runtime::LaunchOptions()))
        {
            std::fprintf(stderr, "kestro run: could not load the application in %s\n", options.directory);
            status = 1;
        }
        else
        {
            PushLaunchArguments(*runtime, options.arguments);
            runtime->BeginRunLoop();
            RunTimer* timer = platform.GetTimer();
            for (long frame = 1; timer && (options.frames < 0 || frame < options.frames); ++frame)
            {
                unsigned int interval = timer->GetInterval();
                if (options.headless)
                {
                    clock.AdvanceMilliseconds(interval);
                }
                else
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
                }
                if (timer->IsRunning())
                {
                    timer->Fire();
                }
            }
        }
        runtime.reset();
    }
    Vun::SharedCounter::Release(allocator);
    Vun_LogSetSystemLog(nullptr);
    return status;
}
