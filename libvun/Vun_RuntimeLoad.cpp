// Start-up of a runtime: the Lua world, the compiled-script archive, the
// game's configuration, the display and the task that runs the main chunk at
// the first tick.

#include "Vun_Runtime.h"

#include "Vun_Archive.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_Scheduler.h"
#include "Vun_String.h"
#include "Vun_SystemEvent.h"
#include "Vun_Display.h"
#include "Vun_PlatformOpenALPlayer.h"

#include <cmath>

namespace Vun {

namespace {

const char kArchiveName[] = "resource.kestro-archive";
const char kConfigChunk[] = "config.lu";
const char kMainChunk[] = "main.lu";
const char kConfigFile[] = "config.lua";
const char kMainFile[] = "main.lua";

// Runs the named chunk of the archive with the nargs values on the top of the
// stack as its arguments. On failure the status is returned with the message
// (when there is one) on the stack.
int DoArchiveResource(lua_State* L, const Archive* archive, const char* name, int nargs)
{
    if (!archive)
    {
        return 6;
    }
    int status = archive->LoadResource(L, name);
    if (0 == status)
    {
        lua_insert(L, -(nargs + 1));
        status = LuaContext::DoCall(L, nargs, 0);
    }
    return status;
}

// A Lua value read as an integer: numbers and numeric strings, fractions cut
// toward zero; anything else is 0.
long ReadInteger(lua_State* L, int index)
{
    double value = lua_tonumber(L, index);
    if (!std::isfinite(value) || std::fabs(value) > 2147483647.0)
    {
        return 0;
    }
    return static_cast<long>(value);
}

} // namespace

// Runs the main chunk at the first tick of the run loop.
class Runtime::LoadMainTask : public SchedulerTask {
public:
    void operator()(Scheduler& sender) override { sender.GetOwner().LoadMain(); }
};

uint8_t Runtime::LoadApplication(int32_t flags, int32_t orientation)
{
    LaunchOptions options;
    options.flags = flags;
    options.orientation = orientation;
    return LoadApplication(options);
}

uint8_t Runtime::LoadApplication(const LaunchOptions& options)
{
    String archivePath(fAllocator);
    fPlatform.PathForFile(kArchiveName, MPlatform::kSystemResourceDir, 0, archivePath);

    fVMContext->Initialize(fPlatform, this);
    if (!IsProperty(kIsParserAvailable))
    {
        fVMContext->DisableParser();
    }

    lua_State* L = VMState();
    if (!IsProperty(kUsesScriptFiles))
    {
        if (archivePath.IsEmpty())
        {
            return 1;
        }
        OpenArchive(archivePath.GetString());
    }

    if (LoadConfig(L))
    {
        if (fDelegate)
        {
            fDelegate->WillLoadConfig(*this, L);
        }
        ReadContent(L);
    }
    else
    {
        lua_newtable(L);
    }
    const int contentIndex = lua_gettop(L);
    ApplyLaunchSize(options, L, contentIndex);

    uint8_t result = 1;
    {
        RuntimeGuard guard(*this);

        fDisplay->Initialize(L, contentIndex, options.orientation);
        if (fDelegate)
        {
            fDelegate->DidInitializeDisplay(*this, L);
        }

        // The launch-analytics answer of the bootstrap chunk.
        lua_getglobal(L, "sendLaunchAnalytics");
        if (lua_isfunction(L, -1))
        {
            if (0 == Lua::DoCall(L, 0, 1))
            {
                if (lua_isstring(L, -1))
                {
                    fLaunchAnalytics.Set(lua_tostring(L, -1));
                }
                lua_pop(L, 1);
            }
        }
        else
        {
            lua_pop(L, 1);
        }
        lua_settop(L, contentIndex);
        ClearApplication(L);

        if (!(options.flags & LaunchOptions::kNoAudio))
        {
            fAudioPlayer = PlatformOpenALPlayer::RetainInstance();
        }

        if (fDelegate)
        {
            if (fDelegate->ShouldStart(*this))
            {
                fScheduler->Append(new LoadMainTask());
                result = 0;
            }
            else
            {
                result = 2;
            }
        }
    }

    if (0 == result)
    {
        SetProperty(kIsApplicationLoaded, true);
    }
    return result;
}

void Runtime::OpenArchive(const char* path)
{
    delete fArchive;
    fArchive = new Archive(fAllocator, path);
    // Modules in the archive come before the preloaded ones.
    Lua::InsertPackageLoader(VMState(), &Runtime::ArchivePackageLoader, 1, this);
}

int Runtime::LoadConfig(lua_State* L)
{
    const int top = lua_gettop(L);
    int status;
    if (!IsProperty(kUsesScriptFiles))
    {
        status = DoArchiveResource(L, fArchive, kConfigChunk, 0);
    }
    else
    {
        String path(fAllocator);
        fPlatform.PathForFile(kConfigFile, MPlatform::kResourceDir, MPlatform::kTestFileExists, path);
        status = path.IsEmpty() ? 6 : fVMContext->DoFile(path.GetString(), 0, 0);
    }
    if (0 != status)
    {
        lua_settop(L, top);
        return 0;
    }

    if (fDelegate)
    {
        fDelegate->DidLoadConfig(*this, L);
    }

    lua_getglobal(L, "application");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return 0;
    }

    lua_getfield(L, -1, "showRuntimeErrors");
    if (!lua_isnil(L, -1))
    {
        SetProperty(kShowRuntimeErrorsSet, true);
        if (lua_toboolean(L, -1))
        {
            SetProperty(kShowRuntimeErrors, true);
        }
    }
    lua_pop(L, 1);

    lua_getfield(L, -1, "content");
    if (lua_istable(L, -1))
    {
        lua_remove(L, -2);
        return 1;
    }
    lua_settop(L, top);
    return 0;
}

void Runtime::ReadContent(lua_State* L)
{
    lua_getfield(L, -1, "multisample");
    if (lua_toboolean(L, -1))
    {
        // The display reads it from the content table when it initialises.
    }
    lua_pop(L, 1);

    lua_getfield(L, -1, "fps");
    if (60 == ReadInteger(L, -1))
    {
        fFPS = 60;
    }
    lua_pop(L, 1);

    lua_getfield(L, -1, "exitOnError");
    if (lua_toboolean(L, -1))
    {
        SetProperty(kExitOnError, true);
    }
    lua_pop(L, 1);

    lua_getfield(L, -1, "audioPlayFrequency");
    PlatformOpenALPlayer::SetPlaybackFrequency(static_cast<int>(ReadInteger(L, -1)));
    lua_pop(L, 1);

    lua_getfield(L, -1, "maxSources");
    PlatformOpenALPlayer::SetMaxSources(static_cast<int>(ReadInteger(L, -1)));
    lua_pop(L, 1);
}

void Runtime::ApplyLaunchSize(const LaunchOptions& options, lua_State* L, int index)
{
    if (options.width >= 1 && options.height >= 1)
    {
        lua_pushinteger(L, options.width);
        lua_setfield(L, index, "width");
        lua_pushinteger(L, options.height);
        lua_setfield(L, index, "height");
    }
}

void Runtime::ClearApplication(lua_State* L)
{
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "application");
}

namespace {

// Calls the delegate's DidLoadMain also when the main chunk's step ends by an
// exception.
class DidLoadMainCall {
public:
    explicit DidLoadMainCall(Runtime& runtime) : fRuntime(runtime) {}
    ~DidLoadMainCall()
    {
        if (MRuntimeDelegate* delegate = fRuntime.GetDelegate())
        {
            LuaStackGuard guard(fRuntime.VMState(), "DidLoadMain()");
            delegate->DidLoadMain(fRuntime);
        }
    }

private:
    Runtime& fRuntime;
};

} // namespace

void Runtime::LoadMain()
{
    SetProperty(kIsMainLoaded, true);
    lua_State* L = VMState();
    DidLoadMainCall didLoadMain(*this);

    if (fDelegate)
    {
        LuaStackGuard guard(L, "WillLoadMain()");
        fDelegate->WillLoadMain(*this);
    }

    {
        // A missing or failing main chunk leaves its message behind; nothing
        // of it stays on the stack.
        LuaStackRestorer restore(L);
        PushLaunchArgs(false);
        if (!IsProperty(kUsesScriptFiles))
        {
            DoArchiveResource(L, fArchive, kMainChunk, 1);
        }
        else
        {
            String path(fAllocator);
            fPlatform.PathForFile(kMainFile, MPlatform::kResourceDir, 0, path);
            if (!path.IsEmpty())
            {
                fVMContext->DoFile(path.GetString(), 1, 0);
            }
        }
    }

    DispatchSystemEvent(SystemEvent::kOnAppStart);
}

} // namespace Vun
