#include "Vun_GameRunner.h"

#include "Vun_File.h"
#include "Vun_GameBuilder.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostBundle.h"
#include "Vun_HostInterruption.h"
#include "Vun_HostNativeViewCompositor.h"
#include "Vun_HostSensors.h"
#include "Vun_HostView.h"
#include "Vun_HostWebView.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_IPhoneAudioSessionManager.h"
#include "Vun_KestroApplication.h"
#include "Vun_Log.h"
#include "Vun_LogFilter.h"
#include "Vun_LuaErrorCount.h"
#include "Vun_PlatformOpenALPlayer.h"
#include "Vun_RunScreen.h"
#include "Vun_RuntimeVersion.h"
#include "Vun_SDLHost.h"

#include "lua.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The native views (web pages, text fields) over the last frame, as a
// window shows them, for the screenshot.
void DrawNativeViews(Vun::MHost& host)
{
    Vun::HostViewController* controller = host.GetRootViewController();
    Vun::HostGLView* view = controller ? controller->GetView() : nullptr;
    const Vun::HostScreen& screen = host.GetMainScreen();
    if (!view || !Vun::HostGLContext::GetCurrent())
    {
        return;
    }
    Vun::HostNativeViewCompositor compositor;
    compositor.Draw(*view, static_cast<int>(screen.fWidth * screen.fScale),
                    static_cast<int>(screen.fHeight * screen.fScale));
    compositor.Release();
}

const char kArchiveName[] = "resource.kestro-archive";

bool Exists(const std::string& path)
{
    struct stat info;
    return 0 == stat(path.c_str(), &info);
}

// A game run from its folder runs from a copy built for the run; the
// engine's reports (errors with their tracebacks, the module search list,
// warnings) name the game's own folder instead, where its developer looks.
struct RunCopy {
    std::string copy;    // "/tmp/kestro-run-XXXXXX/"; empty for a bundle run
    std::string folder;  // the game folder, ending in "/"
};

RunCopy& TheRunCopy()
{
    static RunCopy sCopy;
    return sCopy;
}

std::string NameTheGameFolder(const char* message)
{
    std::string text = message;
    const RunCopy& run = TheRunCopy();
    if (run.copy.empty())
    {
        return text;
    }
    for (size_t at = text.find(run.copy); at != std::string::npos; at = text.find(run.copy, at + run.folder.size()))
    {
        text.replace(at, run.copy.size(), run.folder);
    }
    return text;
}

// The engine's reports only: the game's own lines are written as they are.
void NameTheGameFolderInReports(std::string& message)
{
    for (const char* report : {"ERROR:", "WARNING:", "Warning:"})
    {
        if (0 == message.compare(0, std::strlen(report), report))
        {
            message = NameTheGameFolder(message.c_str());
            return;
        }
    }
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

// Folders made for this run; removed when the process ends, also when the
// game ends it (os.exit, exitOnError).
std::vector<std::string>& TemporaryFolders()
{
    static std::vector<std::string> sFolders;
    return sFolders;
}

// Whether the application's files (the browser's caches among them) are in
// one of those folders.
bool sFilesAreTemporary = false;

void RemoveTemporaryFolders()
{
    // WebKit's processes write the browser's caches until they end.
    if (sFilesAreTemporary)
    {
        Vun::HostWebView::ShutDown();
    }
    for (const std::string& folder : TemporaryFolders())
    {
        Vun_DeleteDirectory(folder.c_str());
    }
    TemporaryFolders().clear();
}

// The system's folder for temporary files: the one TMPDIR names, as other
// commands do, else /tmp.
std::string TemporaryRoot()
{
    const char* root = std::getenv("TMPDIR");
    return root && root[0] == '/' ? root : "/tmp";
}

std::string MakeTemporaryFolder()
{
    std::string folder = Vun_MakeTempDirectory((TemporaryRoot() + "/kestro-run-XXXXXX").c_str());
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

int Usage(FILE* out = stderr)
{
    std::fprintf(out, "usage: %s\n", Vun_RunUsage());
    return out == stderr ? 2 : 0;
}

// What a window run says when it cannot have a window and nothing would end
// a run without one: a headless run needs its number of frames.
const char kHeadlessHint[] = "for a run without a window give --headless --frames N";

struct RunOptions {
    const char* directory = nullptr;
    bool headless = false;
    long frames = -1;  // until the game exits
    const char* data = nullptr;  // the headless run's own application root
    long alertButton = 0;  // 1-based; 0 leaves alerts open
    std::vector<const char*> arguments;
    std::vector<std::string> picks;  // what the pickers answer, in order
    Vun_RunScreenOptions screen;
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

} // namespace


namespace {

bool HasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* value = std::getenv(variable);
        if (value && value[0])
        {
            return true;
        }
    }
    return false;
}

// The path from the root, without "." and ".." steps or a trailing "/".
std::string AbsolutePath(const char* path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
    {
        return path;
    }
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
    {
        absolute = absolute.parent_path();
    }
    return absolute.string();
}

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

// One run of a game on a host, started as the application starts: the
// application delegate builds the view controller with its KestroView, the
// platform and the runtime delegate, and the view loads the game and runs
// its first frames. The command line's arguments reach the main chunk as the
// array "args" of its launch-arguments table.
class GameRun {
public:
    GameRun(Vun::MHost& host, const Vun::HostBundle& bundle, const Vun::HostDirectories& directories,
            const std::vector<const char*>& arguments)
        : fDefaults(directories.fUserDefaultsFile)
    {
        Vun::KestroViewEnvironment environment;
        environment.fBundle = bundle;
        environment.fDirectories = directories;
        environment.fLocale = Vun::HostLocale::FromEnvironment();
        environment.fUserDefaults = &fDefaults;
        environment.fInfo = Vun::KestroApplication::InfoToNativeValue(bundle.fInfo);
        if (!environment.fInfo.IsDictionary())
        {
            environment.fInfo = Vun::NativeValue::NewDictionary();
        }
        Vun::NativeValue args = Vun::NativeValue::NewArray();
        for (const char* argument : arguments)
        {
            args.Append(Vun::NativeValue::String(argument));
        }
        Vun::NativeValue parameters = Vun::NativeValue::NewDictionary();
        parameters.Set("args", std::move(args));
        fApplication = std::make_unique<Vun::KestroApplication>(host, environment, Vun::NativeValue::NewDictionary(),
                                                                parameters);
    }

    // Launches the application; false when the game could not be loaded.
    bool Start() { return fApplication->Launch(); }

    // Frames the launch itself runs: the run loop's first tick.
    static constexpr long kLaunchFrames = 1;

private:
    Vun::HostUserDefaults fDefaults;
    std::unique_ptr<Vun::KestroApplication> fApplication;
};

} // namespace

const char* Vun_RunUsage()
{
    return "kestro run DIR [--headless] [--frames N] [--size WxH] [--screenshot FILE]"
           " [--data FOLDER] [--alert-button N] [--pick FILE]... [-- ARG...]";
}

int Vun_PrintVersion()
{
    std::printf("kestro %s (build %s)\n", VUN_RUNTIME_VERSION, VUN_RUNTIME_BUILD);
    return 0;
}

int Vun_RunGame(int argc, char** argv, const Vun_RunFrameHook& beforeFrame, bool scriptedPosition)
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
        const int screenOption = Vun_ParseRunScreenOption(argc, argv, i, options.screen);
        if (screenOption < 0)
        {
            return Usage();
        }
        if (screenOption > 0)
        {
            continue;
        }
        if (0 == std::strcmp(argument, "--help") || 0 == std::strcmp(argument, "-h"))
        {
            return Usage(stdout);
        }
        if (0 == std::strcmp(argument, "--version"))
        {
            return Vun_PrintVersion();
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
        else if (0 == std::strcmp(argument, "--data"))
        {
            if (i + 1 >= argc || !argv[i + 1][0])
            {
                std::fprintf(stderr, "kestro run: --data needs a folder\n");
                return Usage();
            }
            options.data = argv[++i];
        }
        else if (0 == std::strcmp(argument, "--alert-button"))
        {
            if (i + 1 >= argc || !ParseFrames(argv[i + 1], &options.alertButton))
            {
                std::fprintf(stderr, "kestro run: --alert-button needs a button number of 1 or more\n");
                return Usage();
            }
            ++i;
        }
        else if (0 == std::strcmp(argument, "--pick"))
        {
            if (i + 1 >= argc || !argv[i + 1][0])
            {
                std::fprintf(stderr, "kestro run: --pick needs a file\n");
                return Usage();
            }
            options.picks.emplace_back(argv[++i]);
        }
        else if (argument[0] == '-')
        {
            // "--frames=2" is a common habit the options do not take.
            const char* equals = std::strchr(argument, '=');
            if (equals && argument[1] == '-')
            {
                std::fprintf(stderr, "kestro run: unknown option %s (give the value after a space: %.*s %s)\n",
                             argument, static_cast<int>(equals - argument), argument, equals + 1);
            }
            else
            {
                std::fprintf(stderr, "kestro run: unknown option %s\n", argument);
            }
            return Usage();
        }
        else if (options.directory)
        {
            std::fprintf(stderr, "kestro run: one game folder at a time (%s, then %s)\n", options.directory, argument);
            return Usage();
        }
        else
        {
            options.directory = argument;
        }
    }
    if (!options.directory)
    {
        std::fprintf(stderr, "kestro run: which game? give its folder\n");
        return Usage();
    }
    if (options.headless && options.frames < 0)
    {
        std::fprintf(stderr, "kestro run: a headless run needs --frames N\n");
        return Usage();
    }
    // Without a display the run would be headless, and nothing would end it.
    if (!options.headless && options.frames < 0 && !HasDisplay())
    {
        std::fprintf(stderr, "kestro run: no display to open a window on; %s\n", kHeadlessHint);
        return 2;
    }

    // Every thread allocates from the one heap. The frame's replay thread
    // (the driver's binning blocks are made and freed there) would otherwise
    // get a heap of its own, whose high-water mark adds to the main heap's:
    // about 100 bytes more per rectangle of a 50,000-rectangle scene.
    mallopt(M_ARENA_MAX, 1);
    // Before any thread reads the environment.
    Vun::HostWebView::PrepareEnvironment();
    Vun::PlatformOpenALPlayer::PrepareEnvironment();
    // Errors of earlier runs in this process are theirs.
    const unsigned errorsBefore = Vun::LuaUnhandledErrorCount();
    if (!Vun_IsDirectory(options.directory))
    {
        std::fprintf(stderr, "kestro run: %s is not a folder\n", options.directory);
        return 1;
    }
    // The game's folders are named from the root, as a device names its
    // bundle: a game that changes the working folder (lfs.chdir) still finds
    // its images, sounds and files.
    const std::string directory = AbsolutePath(options.directory);
    options.directory = directory.c_str();
    std::string data;
    if (options.data)
    {
        data = AbsolutePath(options.data);
        options.data = data.c_str();
    }
    // The screenshot's name is read from where the command was given, also
    // when the game changes its working folder.
    std::string screenshot;
    if (options.screen.screenshot)
    {
        screenshot = AbsolutePath(options.screen.screenshot);
        options.screen.screenshot = screenshot.c_str();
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
        if (built.empty() || 0 != Vun_BuildGame(options.directory, built.c_str(), false, true))
        {
            std::fprintf(stderr, "kestro run: the game in %s was not run\n", options.directory);
            return 1;
        }
        bundlePath = built;
        TheRunCopy() = RunCopy{built + "/", directory + "/"};
        Vun_LogSetMessageFilter(NameTheGameFolderInReports);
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

    // Ctrl-C and the termination signal close the game as its window's
    // close does.
    Vun::HostInterruption::Install();

    static StandardOutputLog sLog;
    Vun_LogSetSystemLog(&sLog);
    Vun_LogSetSink(Vun::LogSink::kStandardOutput);

    // A window when there is a display to show it, else a headless host.
    // The first frame runs when the run loop begins; the host runs the
    // others.
    const uint64_t frameLimit =
        options.frames > GameRun::kLaunchFrames ? static_cast<uint64_t>(options.frames - GameRun::kLaunchFrames) : 0;
    std::unique_ptr<Vun::MHost> host;
    if (!options.headless && !HasDisplay())
    {
        std::fprintf(stderr, "kestro run: no display; running headless\n");
    }
    else if (!options.headless)
    {
        if (options.screen.screenshot || options.screen.width > 0)
        {
            std::fprintf(stderr, "kestro run: --size and --screenshot apply to headless runs only\n");
        }
        if (options.data || options.alertButton > 0 || !options.picks.empty())
        {
            std::fprintf(stderr, "kestro run: --data, --alert-button and --pick apply to headless runs only\n");
        }
        Vun::SDLHost::Config config;
        config.fFrameLimit = frameLimit;
        config.fTitle = bundle.fDisplayName.empty() ? bundle.fIdentifier : bundle.fDisplayName;
        std::string reason;
        host = Vun::SDLHost::Create(config, &reason);
        if (!host && options.frames < 0)
        {
            std::fprintf(stderr, "kestro run: no window (%s); %s\n", reason.c_str(), kHeadlessHint);
            Vun_LogSetSystemLog(nullptr);
            return 2;
        }
        if (!host)
        {
            std::fprintf(stderr, "kestro run: no window (%s); running headless\n", reason.c_str());
        }
    }
    const bool headless = !host;
    if (headless)
    {
        Vun::HeadlessHost::Config config;
        config.fFrameLimit = frameLimit;
        config.fBeforeCycle = beforeFrame;
        config.fAlertButton = static_cast<int>(options.alertButton) - 1;
        Vun_ApplyRunScreenSize(options.screen, config.fScreen);
        if (options.screen.screenshot)
        {
            Vun_ArmScreenshot(options.screen.screenshot, static_cast<int>(config.fScreen.fWidth * config.fScreen.fScale),
                              static_cast<int>(config.fScreen.fHeight * config.fScreen.fScale));
        }
        host = std::make_unique<Vun::HeadlessHost>(config);
        if (!scriptedPosition)
        {
            Vun::HostLocationManager::Shared().ServeEnvironmentPosition();
        }
        // Sound follows the host's clock, so a sound ends on the same frame
        // in every run.
        Vun::PlatformOpenALPlayer::SetOutput(Vun::PlatformOpenALPlayer::Output::kFrameClock);
        // Time is the host's too: the pause before sound comes back after an
        // interruption takes none.
        Vun_IPhoneAudioSessionManagerImplementation::SetSleepFunction([](double) {});
        // Nobody can answer an alert in a headless run; its text goes to
        // standard error.
        host->GetApplication().GetAlertPresenter().SetShowHook([](const Vun::HostAlert& alert) {
            std::fprintf(stderr, "%s: %s\n", alert.fTitle.c_str(), NameTheGameFolder(alert.fMessage.c_str()).c_str());
            std::fflush(stderr);
        });
        // The pickers answer with the given files in order (relative to the
        // game folder), then as cancelled.
        for (const std::string& pick : options.picks)
        {
            host->GetApplication().QueuePickedFile(pick[0] == '/' ? pick : std::string(options.directory) + "/" + pick);
        }
    }

    // A headless run keeps nothing, its application root going with it,
    // unless it was given a folder to keep it in (a later run with the same
    // folder finds the files and preferences). A windowed run keeps the
    // application's files in the user's folders.
    Vun::HostDirectories directories = Vun::HostDirectories::ForApplication(bundle.fIdentifier);
    if (headless && options.data)
    {
        if (!Vun_IsDirectory(options.data) && 0 != mkdir(options.data, 0755))
        {
            std::fprintf(stderr, "kestro run: could not make the data folder %s\n", options.data);
            return 1;
        }
        directories = Vun::HostDirectories::ForRoot(options.data);
    }
    else if (headless)
    {
        std::string root = MakeTemporaryFolder();
        if (root.empty())
        {
            std::fprintf(stderr, "kestro run: could not make a folder for the application's files\n");
            return 1;
        }
        directories = Vun::HostDirectories::ForRoot(root);
        sFilesAreTemporary = true;
    }

    int status = 0;
    {
        GameRun run(*host, bundle, directories, options.arguments);
        const bool started = run.Start();
        Vun_PinGLDriver();
        // The interface may have turned at launch: the screenshot is of the
        // view as it stands, as the device's own would be.
        const Vun::HostGLView* view =
            host->GetRootViewController() ? host->GetRootViewController()->GetView() : nullptr;
        if (headless && options.screen.screenshot && view)
        {
            Vun_ArmScreenshot(options.screen.screenshot,
                              static_cast<int>(view->GetBoundsWidth() * view->GetContentScaleFactor()),
                              static_cast<int>(view->GetBoundsHeight() * view->GetContentScaleFactor()));
        }
        if (!started)
        {
            std::fprintf(stderr, "kestro run: could not load the application in %s\n", options.directory);
            status = 1;
        }
        else if (options.frames < 0 || options.frames > GameRun::kLaunchFrames)
        {
            host->Run();
        }
        if (0 != status)
        {
            Vun_DisarmScreenshot();
        }
        else
        {
            if (headless)
            {
                DrawNativeViews(*host);
            }
            if (!Vun_TakeScreenshot())
            {
                status = 1;
            }
        }
    }
    host.reset();
    Vun_LogSetSystemLog(nullptr);
    Vun_LogSetMessageFilter(nullptr);
    // A run that went on past an error still failed: whoever started it
    // (a game's own checks, a script) must be able to tell. A signal's
    // status says more.
    const unsigned errors = Vun::LuaUnhandledErrorCount() - errorsBefore;
    if (0 == status && errors > 0 && 0 == Vun::HostInterruption::GetSignal())
    {
        std::fprintf(stderr, "kestro run: the game reported %u error%s it did not handle; exit status 1\n", errors,
                     errors == 1 ? "" : "s");
        status = 1;
    }
    return Vun::HostInterruption::ExitStatus(status);
}
