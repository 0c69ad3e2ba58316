// The package loaders of plugins. Compiled-in plugins are found by name in a
// table the engine fills; others are shared objects in the plugins folder
// the platform gives for the game (never the current directory), opened
// with dlopen, their entry point found with dlsym.

#include "KestroLuaLibrary.h"

#include "Vun_File.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <dlfcn.h>
#include <map>
#include <string>

namespace Kestro {

namespace {

std::map<std::string, lua_CFunction>& CompiledIn() {
    static std::map<std::string, lua_CFunction> sOpeners;
    return sOpeners;
}

// "plugin.probe" -> "plugin_probe".
std::string Underscored(const char* moduleName) {
    std::string name(moduleName);
    for (char& c : name) {
        if (c == '.') {
            c = '_';
        }
    }
    return name;
}

// The module name of a loader's argument 1 with every "." as "_".
std::string ModuleEntryName(lua_State* L) {
    const char* name = luaL_gsub(L, luaL_checkstring(L, 1), ".", "_");
    std::string result(name);
    lua_pop(L, 1);
    return result;
}

std::string PluginsFolder(lua_State* L) {
    const Vun::MPlatform* platform = Vun::LuaContext::GetPlatform(L);
    if (!platform) {
        return std::string();
    }
    Vun::String folder(platform->GetAllocator());
    platform->PathForFile(nullptr, Vun::MPlatform::kPluginsDir, 0, folder);
    return folder.IsEmpty() ? std::string() : std::string(folder.GetString());
}

} // namespace

void IOSLoader::RegisterCompiledIn(const char* moduleName, lua_CFunction opener) {
    if (moduleName && opener) {
        CompiledIn()[Underscored(moduleName)] = opener;
    }
}

void IOSLoader::Register(lua_State* L, void* context) {
    KestroLuaInitializeContext(L, context, nullptr);
    KestroLuaInsertPackageLoader(L, &SymbolLoader, -1);
    KestroLuaInsertPackageLoader(L, &FrameworkSymbolLoader, -1);
}

int IOSLoader::SymbolLoader(lua_State* L) {
    const std::string name = ModuleEntryName(L);
    auto found = CompiledIn().find(name);
    if (found != CompiledIn().end()) {
        lua_pushcfunction(L, found->second);
        return 1;
    }
    // Entry points the executable itself exports.
    const std::string entry = "luaopen_" + name;
    static void* const sExecutable = dlopen(nullptr, RTLD_NOW);
    if (sExecutable) {
        if (auto opener = reinterpret_cast<lua_CFunction>(dlsym(sExecutable, entry.c_str()))) {
            lua_pushcfunction(L, opener);
            return 1;
        }
    }
    lua_pushfstring(L, "\n\tno compiled-in plugin 'luaopen_%s'", name.c_str());
    return 1;
}

int IOSLoader::FrameworkSymbolLoader(lua_State* L) {
    const std::string name = ModuleEntryName(L);
    const std::string folder = PluginsFolder(L);
    if (folder.empty()) {
        lua_pushliteral(L, "\n\tno plugins folder");
        return 1;
    }
    const std::string path = folder + "/" + name + ".so";
    if (!Vun_FileExists(path.c_str())) {
        lua_pushfstring(L, "\n\tno file '%s'", path.c_str());
        return 1;
    }
    // The image stays for the rest of the process once its entry point is
    // handed out: closures made by the plugin point into it.
    void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!image) {
        const char* reason = dlerror();
        Vun_LogPrintf("WARNING: Could not load code in framework (%s)\n", path.c_str());
        lua_pushfstring(L, "\n\tcannot load '%s': %s", path.c_str(), reason ? reason : "");
        return 1;
    }
    const std::string entry = "luaopen_" + name;
    dlerror();
    auto opener = reinterpret_cast<lua_CFunction>(dlsym(image, entry.c_str()));
    if (!opener) {
        const char* reason = dlerror();
        const std::string text = reason ? reason : "no such symbol";
        Vun_LogPrintf("WARNING: Plugin (%s) has no entry point %s: %s\n", path.c_str(), entry.c_str(), text.c_str());
        // Nothing of the plugin ran, so nothing of it stays.
        dlclose(image);
        lua_pushfstring(L, "\n\tno entry point '%s' in '%s': %s", entry.c_str(), path.c_str(), text.c_str());
        return 1;
    }
    lua_pushcfunction(L, opener);
    return 1;
}

} // namespace Kestro
