// Start-up of a runtime: the Lua world, the compiled-script archive, the
// game's configuration, the display and the task that runs the main chunk at
// the first tick.

#include "Vun_Runtime.h"

#include "Vun_Archive.h"
#include "Vun_Lua.h"
#include "Vun_File.h"
#include "Vun_LuaBoundedState.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibLpeg.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_Scheduler.h"
#include "Vun_String.h"
#include "Vun_SystemEvent.h"
#include "Vun_MRuntimeDisplay.h"
#include "Vun_Log.h"
#include "Vun_LuaChunk.h"
#include "Vun_RuntimePart.h"

#include "lauxlib.h"
#include "lualib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

VUN_LUA_DECLARE_CHUNK(dkjson);

namespace Vun {

namespace {

const char kArchiveName[] = "resource.kestro-archive";
const char kConfigChunk[] = "config.lu";
const char kMainChunk[] = "main.lu";
const char kConfigFile[] = "config.lua";
const char kMainFile[] = "main.lua";
const char kBuildSettingsFile[] = "build.settings";
constexpr size_t kSettingsMaxBytes = 1 << 20;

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

// The keys of `application` and of its "content" table the engine reads.
const char* const kApplicationKeys[] = {"showRuntimeErrors", "content", "metadata", nullptr};
const char* const kContentKeys[] = {
    "width", "height", "scale", "fps", "multisample", "xAlign", "yAlign", "imageSuffix", "shaderPrecision",
    "graphicsCompatibility", "audioPlayFrequency", "maxSources", "exitOnError", nullptr,
};

// Fills the plain table at copy from the table at source: its own entries
// (values shared), then the given keys as a look-up (metamethods included)
// finds them. The engine reads the tables among these further, so each is
// copied in turn ("content" with its own keys), into a table that joins the
// copy before it is filled: a look-up that raises leaves what was copied.
void FillPlainCopy(lua_State* L, int source, int copy, const char* const* keys)
{
    luaL_checkstack(L, 4, "config");
    lua_pushnil(L);
    while (lua_next(L, source))
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
    static const char* const kNone[] = {nullptr};
    for (const char* const* key = keys; *key; ++key)
    {
        lua_getfield(L, source, *key);
        if (!lua_istable(L, -1))
        {
            lua_setfield(L, copy, *key);
            continue;
        }
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, copy, *key);
        const int top = lua_gettop(L);
        FillPlainCopy(L, top - 1, top, 0 == std::strcmp(*key, "content") ? kContentKeys : kNone);
        lua_pop(L, 2);
    }
}

// Arguments: `application` and the plain table that replaces it.
int CopyApplication(lua_State* L)
{
    FillPlainCopy(L, 1, 2, kApplicationKeys);
    return 0;
}

// config.lua's `application` may carry metatables whose look-ups raise, and
// the engine reads it outside any protected call. Reading it once inside one
// leaves plain tables for the rest of the start-up; a look-up that raises is
// reported like any script error, and the settings read before it stay.
void MakeApplicationPlain(lua_State* L)
{
    lua_getglobal(L, "application");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    const int original = lua_gettop(L);
    lua_newtable(L);
    const int copy = lua_gettop(L);
    lua_pushcfunction(L, CopyApplication);
    lua_pushvalue(L, original);
    lua_pushvalue(L, copy);
    LuaContext::DoCall(L, 2, 0);
    lua_pushvalue(L, copy);
    lua_setglobal(L, "application");
    lua_settop(L, original - 1);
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

        fRuntimeDisplay->Initialize(L, contentIndex, options.orientation);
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
            NotifyRuntimeParts(*this, RuntimeStage::kStartAudio);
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
    MakeApplicationPlain(L);
    lua_settop(L, top);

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
        fRuntimeDisplay->SetMultisampleEnabled(true);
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

    NotifyRuntimeParts(*this, RuntimeStage::kReadContent);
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

namespace {

// A separate Lua state for reading "build.settings", closed on every way out.
// The file only describes the game, so it is given the bounds of the build's
// reading of it: what it may allocate and how long it may run.
class SettingsState {
public:
    SettingsState() : fState(kSettingsMaxMemory, kSettingsMaxSeconds)
    {
        lua_State* L = fState.Get();
        if (L)
        {
            luaL_openlibs(L);
            static const Lua::ModuleLoader kModules[] = {
                {"lpeg", LuaLibLpeg::Open},
                {"dkjson", Vun_LuaOpenChunk_dkjson},
                {"json", Vun_LuaOpenChunk_dkjson},
                {nullptr, nullptr},
            };
            Lua::RegisterModuleLoaders(L, kModules);
            fState.Start();
        }
    }

    lua_State* Get() const { return fState.Get(); }
    bool Expired() const { return fState.Expired(); }

private:
    static constexpr size_t kSettingsMaxMemory = 64u << 20;
    static constexpr double kSettingsMaxSeconds = 2.0;

    LuaBoundedState fState;
};

// jsonEncode = require("json").encode; then the settings file runs.
int LoadSettingsFile(lua_State* L)
{
    const char* path = lua_tostring(L, 1);
    lua_getglobal(L, "require");
    lua_pushstring(L, "json");
    lua_call(L, 1, 1);
    lua_getfield(L, -1, "encode");
    lua_setglobal(L, "jsonEncode");
    lua_pop(L, 1);
    // Only a regular file of a bounded size: a folder, a pipe or a device
    // could not be read, or never end.
    std::string source;
    std::string why;
    if (!Vun_ReadRegularFile(path, kSettingsMaxBytes, source, &why))
    {
        return luaL_error(L, "%s: cannot be read (%s)", kBuildSettingsFile, why.c_str());
    }
    if (!source.empty() && source[0] == '#')
    {
        // As a loaded file: a first "#" line is skipped, its line kept.
        source.erase(0, std::min(source.find('\n'), source.size()));
    }
    const std::string chunkName = std::string("@") + path;
    if (0 != luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()))
    {
        return lua_error(L);
    }
    lua_call(L, 0, 0);
    return 0;
}

// Encodes the entry at index with jsonEncode; false when that fails.
bool EncodeEntry(lua_State* L, int index, std::string* json)
{
    lua_getglobal(L, "jsonEncode");
    lua_pushvalue(L, index);
    bool ok = 0 == lua_pcall(L, 1, 1, 0) && lua_isstring(L, -1);
    if (ok)
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        json->assign(text, length);
    }
    lua_pop(L, 1);
    return ok;
}

// An entry is left out when it names its supported platforms without this
// one.
bool IsSupportedHere(lua_State* L, int index)
{
    lua_getfield(L, index, "supportedPlatforms");
    bool supported = true;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "not-used");
        supported = lua_isboolean(L, -1) && lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return supported;
}

struct PluginEntry {
    std::string fName;
    std::string fPublisherId;
    std::string fJson;
    bool fHasPublisherId = false;
    bool fEncoded = false;
};

struct PluginEntries {
    bool fFound = false;  // settings.plugins is a table
    std::vector<PluginEntry> fEntries;
};

// The entries of settings.plugins this platform takes, in the order of the
// walk.
int ReadPluginEntries(lua_State* S)
{
    PluginEntries& entries = *static_cast<PluginEntries*>(lua_touserdata(S, 1));
    lua_settop(S, 0);
    lua_getglobal(S, "settings");
    if (!lua_istable(S, -1))
    {
        return 0;
    }
    lua_getfield(S, -1, "plugins");
    if (!lua_istable(S, -1))
    {
        return 0;
    }
    entries.fFound = true;
    const int plugins = lua_gettop(S);
    lua_pushnil(S);
    while (lua_next(S, plugins))
    {
        // Keys are read without converting them, so that the walk goes on.
        if (lua_type(S, -2) != LUA_TSTRING)
        {
            Vun_LogPrintf("ERROR: Skipping invalid plugin entry in %s file\n", kBuildSettingsFile);
        }
        else if (!lua_istable(S, -1))
        {
            Vun_LogPrintf("ERROR: Plugin entry '%s' must be a table in %s file\n", lua_tostring(S, -2),
                          kBuildSettingsFile);
        }
        else
        {
            PluginEntry entry;
            entry.fEncoded = EncodeEntry(S, lua_gettop(S), &entry.fJson);
            if (IsSupportedHere(S, lua_gettop(S)))
            {
                size_t length = 0;
                const char* name = lua_tolstring(S, -2, &length);
                entry.fName.assign(name, length);
                lua_getfield(S, -1, "publisherId");
                if (lua_isstring(S, -1))
                {
                    const char* id = lua_tolstring(S, -1, &length);
                    entry.fPublisherId.assign(id, length);
                    entry.fHasPublisherId = true;
                }
                lua_pop(S, 1);
                entries.fEntries.push_back(std::move(entry));
            }
        }
        lua_pop(S, 1);
    }
    return 0;
}

} // namespace

void Runtime::ReadPluginSettings(const char* source)
{
    fPluginSettingsSource = source;

    String path(fAllocator);
    fPlatform.PathForFile(kBuildSettingsFile, MPlatform::kResourceDir, MPlatform::kTestFileExists, path);
    if (path.IsEmpty())
    {
        return;
    }

    SettingsState settings;
    lua_State* S = settings.Get();
    if (!S)
    {
        return;
    }
    lua_pushcfunction(S, &LoadSettingsFile);
    lua_pushstring(S, path.GetString());
    if (0 != lua_pcall(S, 1, 0, 0))
    {
        if (settings.Expired())
        {
            Vun_LogPrintf("ERROR: %s: runs too long\n", kBuildSettingsFile);
        }
        else
        {
            Vun_LogPrintf("ERROR: %s\n", lua_isstring(S, -1) ? lua_tostring(S, -1) : kBuildSettingsFile);
        }
        return;
    }

    // The entries are read under protection: the settings' own metamethods
    // may raise, or run out of time.
    PluginEntries entries;
    if (0 != lua_cpcall(S, &ReadPluginEntries, &entries))
    {
        Vun_LogPrintf("ERROR: %s: %s\n", kBuildSettingsFile,
                      settings.Expired() ? "runs too long"
                                         : (lua_isstring(S, -1) ? lua_tostring(S, -1) : "cannot be read"));
        return;
    }
    if (!entries.fFound)
    {
        return;
    }

    lua_State* L = VMState();
    LuaStackRestorer restore(L);
    if (fPluginSettingsRef != LUA_NOREF)
    {
        luaL_unref(L, LUA_REGISTRYINDEX, fPluginSettingsRef);
    }
    fPluginCount = 0;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    fPluginSettingsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    const int records = lua_gettop(L);
    for (const PluginEntry& entry : entries.fEntries)
    {
        lua_createtable(L, 0, 4);
        lua_pushlstring(L, entry.fName.data(), entry.fName.size());
        lua_setfield(L, -2, "pluginName");
        if (entry.fHasPublisherId)
        {
            lua_pushlstring(L, entry.fPublisherId.data(), entry.fPublisherId.size());
            lua_setfield(L, -2, "publisherId");
        }
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "isSupportedOnThisPlatform");
        if (entry.fEncoded)
        {
            lua_pushlstring(L, entry.fJson.data(), entry.fJson.size());
            lua_setfield(L, -2, "json");
        }
        lua_rawseti(L, records, ++fPluginCount);
    }
}

void Runtime::PushPluginSettings(lua_State* L) const
{
    if (fPluginSettingsRef != LUA_NOREF)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fPluginSettingsRef);
    }
    else
    {
        lua_pushnil(L);
    }
}

} // namespace Vun
