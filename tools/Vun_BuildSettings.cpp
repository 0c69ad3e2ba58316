#include "Vun_BuildSettings.h"

#include "KestroGameCenterJSON.h"
#include "Vun_DeviceOrientation.h"
#include "Vun_File.h"
#include "Vun_GameFile.h"
#include "Vun_HostBundle.h"
#include "Vun_HostInfo.h"
#include "Vun_LuaBoundedState.h"
#include "Vun_Utf8.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char kSettingsName[] = "build.settings";
const char kInfoName[] = "Info.json";
const char kOrientationsKey[] = "KestroViewSupportedInterfaceOrientations";

// Bounds on the game's file and on what running it may take.
constexpr size_t kMaxSettingsBytes = 1 << 20;
constexpr size_t kMaxMemory = 64u << 20;
constexpr double kMaxSeconds = 2.0;
constexpr int kMaxDepth = 32;

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Only what computes: nothing that reads files, loads code or reaches the
// process.
void OpenSandbox(lua_State* L) {
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "collectgarbage",
                             "getfenv", "setfenv", "newproxy", "print", "gcinfo"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
}

void AppendJsonString(std::string& out, const char* text, size_t length) {
    Kestro::AppendJSONString(out, text, length);
}

void AppendJsonString(std::string& out, const std::string& text) {
    AppendJsonString(out, text.data(), text.size());
}

// A table whose keys are exactly 1 ... n.
bool IsArray(lua_State* L, int index, size_t& count) {
    count = lua_objlen(L, index);
    size_t keys = 0;
    for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) {
        ++keys;
    }
    return keys == count;
}

// Why a value was not converted.
enum class JsonRefusal { kNoForm, kTooLarge, kNotUtf8 };

bool IsUtf8(const char* text, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        uint32_t code = 0;
        const size_t n = Vun::Utf8::Decode(p, end, code);
        if (n == 0) {
            return false;
        }
        p += n;
    }
    return true;
}

// A string as JSON when it is UTF-8 and fits in limit with out.
bool AppendJsonText(const char* text, size_t length, size_t limit, std::string& out, JsonRefusal& why) {
    if (length > limit - std::min(out.size(), limit)) {
        why = JsonRefusal::kTooLarge;
        return false;
    }
    if (!IsUtf8(text, length)) {
        why = JsonRefusal::kNotUtf8;
        return false;
    }
    AppendJsonString(out, text, length);
    if (out.size() > limit) {
        why = JsonRefusal::kTooLarge;
        return false;
    }
    return true;
}

// The Lua value at index as JSON, out staying within limit bytes; false
// (with the reason) for values JSON has no form of (functions, userdata,
// tables nested too deeply), text that is not UTF-8, or too much of it.
bool AppendJsonValue(lua_State* L, int index, int depth, size_t limit, std::string& out, JsonRefusal& why) {
    why = JsonRefusal::kNoForm;
    if (depth > kMaxDepth) {
        return false;
    }
    if (out.size() + 32 > limit) {
        why = JsonRefusal::kTooLarge;
        return false;
    }
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            out += lua_toboolean(L, index) ? "true" : "false";
            return true;
        case LUA_TNUMBER: {
            const double number = lua_tonumber(L, index);
            if (!std::isfinite(number)) {
                return false;
            }
            char text[32];
            std::snprintf(text, sizeof(text), "%.17g", number);
            out += text;
            return true;
        }
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            return AppendJsonText(text, length, limit, out, why);
        }
        case LUA_TTABLE: {
            if (!lua_checkstack(L, 3)) {
                return false;
            }
            size_t count = 0;
            if (IsArray(L, index, count) && count > 0) {
                out += '[';
                for (size_t i = 1; i <= count; ++i) {
                    lua_rawgeti(L, index, static_cast<int>(i));
                    if (i > 1) {
                        out += ',';
                    }
                    const bool ok = AppendJsonValue(L, lua_gettop(L), depth + 1, limit, out, why);
                    lua_pop(L, 1);
                    if (!ok) {
                        return false;
                    }
                }
                out += ']';
                return true;
            }
            out += '{';
            bool first = true;
            for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) {
                if (lua_type(L, -2) != LUA_TSTRING) {
                    continue;
                }
                out += first ? "" : ",";
                first = false;
                size_t length = 0;
                const char* key = lua_tolstring(L, -2, &length);
                if (!AppendJsonText(key, length, limit, out, why)) {
                    lua_pop(L, 2);
                    return false;
                }
                out += ':';
                if (!AppendJsonValue(L, lua_gettop(L), depth + 1, limit, out, why)) {
                    lua_pop(L, 2);
                    return false;
                }
            }
            out += '}';
            return true;
        }
        default:
            return false;
    }
}

// A value of the settings as it is echoed in a warning: on one line, and at
// most a few dozen bytes of it.
std::string Echo(const char* text, size_t length) {
    constexpr size_t kMaxEcho = 64;
    std::string echo;
    for (size_t i = 0; i < length && i < kMaxEcho; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        echo += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (length > kMaxEcho) {
        echo += "...";
    }
    return echo;
}

std::string Echo(const std::string& text) {
    return Echo(text.data(), text.size());
}

// The interface orientation of a name in build.settings, read with the
// runtime's own table of names (so "landscape" is landscapeRight, as the
// runtime takes it); null for a name that is no upright or landscape one.
const char* InterfaceName(const std::string& name) {
    switch (Vun::DeviceOrientation::TypeForString(name.c_str())) {
        case Vun::DeviceOrientation::kPortrait:
            return "UIInterfaceOrientationPortrait";
        case Vun::DeviceOrientation::kPortraitUpsideDown:
            return "UIInterfaceOrientationPortraitUpsideDown";
        case Vun::DeviceOrientation::kLandscapeLeft:
            return "UIInterfaceOrientationLandscapeLeft";
        case Vun::DeviceOrientation::kLandscapeRight:
            return "UIInterfaceOrientationLandscapeRight";
        default:
            return nullptr;
    }
}

struct Derived {
    size_t budget = 0;  // what the members may take in Info.json
    std::vector<std::string> orientations;    // interface names, default first
    std::vector<std::pair<std::string, std::string>> plist;  // key, JSON value
};

// No orientation name is longer; a longer one cannot be any.
constexpr size_t kMaxOrientationName = 64;

// The field without metamethods: the settings are only data here.
void RawField(lua_State* L, int table, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
}

void ReadOrientation(lua_State* L, int settings, Derived& derived) {
    RawField(L, settings, "orientation");
    const int orientation = lua_gettop(L);
    if (!lua_istable(L, orientation)) {
        lua_settop(L, orientation - 1);
        return;
    }
    std::vector<std::string> names;
    // An unknown name goes into Info.json as it is: only a short UTF-8 text.
    auto take = [&]() {
        if (lua_type(L, -1) != LUA_TSTRING) {
            return;
        }
        size_t length = 0;
        const char* name = lua_tolstring(L, -1, &length);
        if (length > kMaxOrientationName || std::memchr(name, 0, length) || !IsUtf8(name, length)) {
            std::fprintf(stderr, "kestro: %s: orientation \"%s\" is not a name; left out\n", kSettingsName,
                         Echo(name, length).c_str());
            return;
        }
        names.emplace_back(name, length);
    };
    RawField(L, orientation, "default");
    take();
    lua_pop(L, 1);
    RawField(L, orientation, "supported");
    if (lua_istable(L, -1)) {
        const int supported = lua_gettop(L);
        const size_t count = lua_objlen(L, supported);
        for (size_t i = 1; i <= count && i <= 16; ++i) {
            lua_rawgeti(L, supported, static_cast<int>(i));
            take();
            lua_pop(L, 1);
        }
    }
    lua_settop(L, orientation - 1);
    std::set<std::string> seen;
    for (const std::string& name : names) {
        const char* interface = InterfaceName(name);
        const std::string entry = interface ? interface : name;
        if (!interface) {
            std::fprintf(stderr, "kestro: %s: unknown orientation \"%s\" (taken as portrait)\n", kSettingsName,
                         Echo(name).c_str());
        }
        if (seen.insert(entry).second) {
            derived.orientations.push_back(entry);
        }
    }
}

void ReadPlist(lua_State* L, int settings, Derived& derived) {
    RawField(L, settings, "iphone");
    if (lua_istable(L, -1)) {
        RawField(L, lua_gettop(L), "plist");
        const int plist = lua_gettop(L);
        if (lua_istable(L, plist)) {
            // The members together stay within the budget: many members may
            // each hold the same large table.
            size_t total = 0;
            for (lua_pushnil(L); lua_next(L, plist); lua_pop(L, 1)) {
                if (lua_type(L, -2) != LUA_TSTRING) {
                    continue;
                }
                size_t length = 0;
                const char* name = lua_tolstring(L, -2, &length);
                const bool fits = length <= derived.budget - std::min(derived.budget, total);
                const std::string key(name, fits ? length : 0);
                const char* refusal = nullptr;
                std::string value;
                JsonRefusal why = JsonRefusal::kNoForm;
                // As the member is written: "key": value, and a separator.
                std::string written;
                AppendJsonString(written, key);
                const size_t member = written.size() + 4;
                const size_t room = derived.budget - std::min(derived.budget, total + member);
                if (fits && (std::memchr(name, 0, length) || !IsUtf8(name, length))) {
                    refusal = "is not a key (a NUL byte or not UTF-8)";
                } else if (fits && AppendJsonValue(L, lua_gettop(L), 0, room, value, why)) {
                    total += member + value.size();
                    derived.plist.emplace_back(key, std::move(value));
                } else if (!fits || why == JsonRefusal::kTooLarge) {
                    std::fprintf(stderr,
                                 "kestro: %s: iphone.plist takes more than %zu bytes in Info.json; left out\n",
                                 kSettingsName, derived.budget);
                    derived.plist.clear();
                    lua_pop(L, 2);
                    break;
                } else {
                    refusal = why == JsonRefusal::kNotUtf8 ? "holds text that is not UTF-8" : "has no Info.json form";
                }
                if (refusal) {
                    std::fprintf(stderr, "kestro: %s: iphone.plist.%s %s; left out\n", kSettingsName,
                                 Echo(name, length).c_str(), refusal);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Under protection: reading the settings pushes values, which may fail.
int ReadSettings(lua_State* L) {
    Derived& derived = *static_cast<Derived*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    RawField(L, 1, "settings");
    if (lua_istable(L, 2)) {
        ReadOrientation(L, 2, derived);
        ReadPlist(L, 2, derived);
    }
    return 0;
}

// The game's own file name in folder, read only when it is a game file
// (Vun_IsGameFile) of at most limit bytes. A missing file (a link that leads
// nowhere too) is absent, and an entry the build leaves out has been
// reported: false with why empty for both.
bool ReadGameFile(const std::string& folder, const char* name, size_t limit, std::string& text, std::string& why) {
    why.clear();
    const std::string path = folder + "/" + name;
    if (!Vun_FileExists(path.c_str())) {
        return false;
    }
    if (!Vun_IsGameFile(folder, path, &why)) {
        if (why != "it is a folder") {
            // Named already among the entries the build leaves out.
            why.clear();
        }
        return false;
    }
    return Vun_ReadRegularFile(path.c_str(), limit, text, &why);
}

// Runs the settings; false (reported) when they cannot be read or raise.
bool RunSettings(const std::string& gameFolder, Derived& derived) {
    std::string source;
    std::string why;
    if (!ReadGameFile(gameFolder, kSettingsName, kMaxSettingsBytes, source, why)) {
        if (!why.empty()) {
            std::fprintf(stderr, "kestro: %s: cannot be read (%s); its settings are ignored\n", kSettingsName,
                         why.c_str());
        }
        return false;
    }
    if (!source.empty() && source[0] == LUA_SIGNATURE[0]) {
        std::fprintf(stderr, "kestro: %s: is a compiled chunk, not Lua source; its settings are ignored\n",
                     kSettingsName);
        return false;
    }
    Vun::LuaBoundedState state(kMaxMemory, kMaxSeconds);
    lua_State* L = state.Get();
    if (!L) {
        return false;
    }
    OpenSandbox(L);
    state.Start();
    const std::string chunkName = std::string("@") + kSettingsName;
    int status = luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str());
    if (status == 0) {
        status = lua_pcall(L, 0, 0, 0);
    }
    bool ok = status == 0;
    if (ok) {
        status = lua_cpcall(L, ReadSettings, &derived);
        ok = status == 0;
        if (!ok) {
            derived = Derived();
        }
    }
    if (!ok) {
        // Past the deadline the message is whatever the last catch left
        // ("not enough memory", "error in error handling"...).
        const char* message = state.Expired() ? "runs too long" : lua_tostring(L, -1);
        std::fprintf(stderr, "kestro: %s: %s; its settings are ignored\n", kSettingsName,
                     message ? message : (status == LUA_ERRMEM ? "not enough memory" : "error"));
    }
    return ok;
}

}  // namespace

std::string Vun_DeriveInfoFromBuildSettings(const std::string& gameFolder, const std::string& existingInfo) {
    Derived derived;
    // The game's Info.json and the members together stay within what a run
    // reads; the orientations (at most 17 short names) take from the slack.
    constexpr size_t kSlack = 4096;
    derived.budget =
        Vun::HostBundle::kInfoMaxBytes - std::min(Vun::HostBundle::kInfoMaxBytes, existingInfo.size() + kSlack);
    if (!RunSettings(gameFolder, derived)) {
        return std::string();
    }
    Vun::HostInfoValue info;
    if (existingInfo.empty() || !Vun::HostInfoValue::Parse(existingInfo, info) || !info.IsDictionary()) {
        info = Vun::HostInfoValue(Vun::HostInfoValue::kDictionary);
    }
    std::set<std::string> taken;
    for (const auto& entry : info.GetDictionary()) {
        taken.insert(entry.first);
    }
    std::string members;
    auto add = [&](const std::string& key, const std::string& value) {
        if (!taken.insert(key).second) {
            return;
        }
        if (!members.empty()) {
            members += ", ";
        }
        AppendJsonString(members, key);
        members += ": ";
        members += value;
    };
    if (!derived.orientations.empty()) {
        std::string array = "[";
        for (size_t i = 0; i < derived.orientations.size(); ++i) {
            if (i > 0) {
                array += ", ";
            }
            AppendJsonString(array, derived.orientations[i]);
        }
        array += "]";
        add(kOrientationsKey, array);
    }
    for (const auto& [key, value] : derived.plist) {
        add(key, value);
    }
    return members;
}

bool Vun_WriteDerivedInfo(const std::string& gameFolder, const std::string& outputFolder) {
    std::string info;
    std::string why;
    if (!ReadGameFile(gameFolder, kInfoName, Vun::HostBundle::kInfoMaxBytes, info, why)) {
        if (!why.empty()) {
            // The run reports it again; nothing is added to it.
            std::fprintf(stderr, "kestro: %s: cannot be read (%s)\n", kInfoName, why.c_str());
            return true;
        }
        info.clear();
    } else {
        Vun::HostInfoValue parsed;
        if (!Vun::HostInfoValue::Parse(info, parsed) || !parsed.IsDictionary()) {
            // The run reports a broken Info.json; nothing is added to it.
            return true;
        }
    }
    const std::string members = Vun_DeriveInfoFromBuildSettings(gameFolder, info);
    if (members.empty()) {
        return true;
    }
    std::string text;
    const size_t brace = info.find('{');
    if (brace == std::string::npos) {
        text = "{" + members + "}\n";
    } else {
        // The game's own members follow the derived ones.
        const size_t next = info.find_first_not_of(" \t\r\n", brace + 1);
        const bool empty = next != std::string::npos && info[next] == '}';
        text = info.substr(0, brace + 1) + members + (empty ? "" : ", ") + info.substr(brace + 1);
    }
    const std::string outPath = outputFolder + "/" + kInfoName;
    if (Vun_WriteFile(outPath.c_str(), text.data(), static_cast<int32_t>(text.size())) !=
        static_cast<int32_t>(text.size())) {
        std::fprintf(stderr, "kestro: cannot write '%s'\n", outPath.c_str());
        return false;
    }
    return true;
}
