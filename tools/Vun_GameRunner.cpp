#include "Vun_GameRunner.h"

#include "Vun_File.h"
#include "Vun_GameBuilder.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostBundle.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_HostView.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroViewController.h"
#include "Vun_Log.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_Runtime.h"

#include "lua.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kArchiveName[] = "resource.kestro-archive";

bool Exists(const std::string& path)
{
    struct stat info;
    return 0 == stat(path.c_str(), &info);
}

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


namespace {

std::string FolderName(const char* directory)
{
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/')
    {
        path.pop_back();
    }
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One run of a game on a host: the view controller with its GL view, the
// platform that serves that view and the runtime drawn by the view.
// Members go in reverse order: the runtime first, the host last.
class GameRun {
public:
    GameRun(Vun::MHost& host, const Vun::HostBundle& bundle, const Vun::HostDirectories& directories)
        : fHost(host), fController(host), fDefaults(directories.fUserDefaultsFile)
    {
        fController.LoadView();
        fController.ViewDidLoad();
        fHost.SetRootViewController(&fController);
        fPlatform = std::make_unique<Vun::IPhoneViewPlatform>(fHost, *fController.GetView(), bundle, directories,
                                                              Vun::HostLocale::FromEnvironment(), &fDefaults);
    }

    ~GameRun()
    {
        if (Vun::HostGLView* view = fController.GetView())
        {
            view->SetDrawCallback(nullptr);
        }
        fRuntime.reset();
        fHost.SetRootViewController(nullptr);
    }

    // Loads the application and runs its first frame; false when it could
    // not be loaded.
    bool Start(const std::vector<const char*>& arguments)
    {
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        fRuntime->SetDelegate(&fDelegate);
        if (0 != fRuntime->LoadApplication(Vun::Runtime::LaunchOptions()))
        {
            return false;
        }
        PushLaunchArguments(*fRuntime, arguments);
        // Each display cycle ticks the runtime, except while it is suspended.
        fController.GetView()->SetDrawCallback([this](Vun::HostGLView&) {
            if (fRuntime && !fRuntime->IsSuspended())
            {
                (*fRuntime)();
            }
        });
        fRuntime->BeginRunLoop();
        return true;
    }

private:
    Vun::MHost& fHost;
    Vun::KestroViewController fController;
    Vun::HostUserDefaults fDefaults;
    std::unique_ptr<Vun::IPhoneViewPlatform> fPlatform;
    RunDelegate fDelegate;
    std::unique_ptr<Vun::Runtime> fRuntime;
};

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
    std::string bundlePath = options.directory;
    if (!Exists(bundlePath + "/" + kArchiveName))
    {
        if (!Exists(bundlePath + "/main.lua") && !Exists(bundlePath + "/config.lua"))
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
        bundlePath = built;
    }
    // The bundle identifier names the application's folders; without one in
    // the information dictionary the game folder's name serves.
    Vun::HostBundle bundle;
    std::string error;
    if (!Vun::HostBundle::ForFolder(bundlePath, FolderName(options.directory), bundle, &error))
    {
        std::fprintf(stderr, "kestro run: %s\n", error.c_str());
        return 1;
    }

    // A headless run keeps nothing: its application root goes with it.
    std::string root = MakeTemporaryFolder();
    if (root.empty())
    {
        std::fprintf(stderr, "kestro run: could not make a folder for the application's files\n");
        return 1;
    }
    const Vun::HostDirectories directories = Vun::HostDirectories::ForRoot(root);

    static StandardOutputLog sLog;
    Vun_LogSetSystemLog(&sLog);
    Vun_LogSetSink(Vun::LogSink::kStandardOutput);

    int status = 0;
    {
        // The first frame runs when the run loop begins; the host runs the
        // others.
        Vun::HeadlessHost::Config config;
        config.fFrameLimit = options.frames > 1 ? static_cast<uint64_t>(options.frames - 1) : 0;
        Vun::HeadlessHost host(config);
        GameRun run(host, bundle, directories);
        if (!run.Start(options.arguments))
        {
            std::fprintf(stderr, "kestro run: could not load the application in %s\n", options.directory);
            status = 1;
        }
        else if (options.frames != 1)
        {
            host.Run();
        }
    }
    Vun_LogSetSystemLog(nullptr);
    return status;
}
