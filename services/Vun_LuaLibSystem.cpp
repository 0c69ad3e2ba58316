/*
 * Builds the Lua table `system`, through which scripts reach files, sensors, notifications, device
 * information and preferences. The functions check their Lua arguments, then hand the work to the
 * platform or device found through the state's context. What the layers above provide (proxy
 * access, physics listeners, renderer information) comes in as function pointers in one Services
 * record shared by the whole process. SetServices has to run before Open, since Open binds the
 * proxy functions into the table, while the physics and renderer entries are looked up at each
 * call. Bad arguments are mostly logged and answered with nil, false or nothing, though number
 * arguments checked by Lua's own helpers raise an error.
 */
#include "Vun_LuaLibSystem.h"
#include "KestroLuaLog.h"

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "Vun_DeviceOrientation.h"
#include "Vun_Display.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_PlatformInputDevice.h"
#include "Vun_PlatformStore.h"
#include "Vun_Preference.h"
#include "Vun_PreferenceValue.h"
#include "Vun_Runtime.h"
#include "Vun_RuntimeVersion.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
}

namespace Vun {

const char LuaLibSystem::kName[] = "system";

namespace {

const char kNotificationMetatable[] = "notification";
const char kLibraryMetatable[] = "LuaLibSystem";

// One record serves every Lua state in the process. It lives inside the function so that it is
// built on first use, whatever the order in which other static objects are initialised.
LuaLibSystem::Services& ServicesStorage() {
    static LuaLibSystem::Services sServices;
    return sServices;
}

// The pointer is dereferenced without a test, so the functions of this library may run only in a
// state whose context has a platform.
const MPlatform& PlatformOf(lua_State* L) { return *LuaContext::GetPlatform(L); }
const MPlatformDevice& DeviceOf(lua_State* L) { return PlatformOf(L).GetDevice(); }

// ----------------------------------------------------------------------------
// Files

int pathForFile(lua_State* L) {
    const char* filename = lua_tostring(L, 1);
    // The limit counts bytes, not characters: a name of 127 bytes passes and one of 128 returns no
    // value. A missing name is not stopped here and goes on to PathForFile as null.
    if (filename && std::strlen(filename) >= 128) {
        return 0;
    }
    // The resource directory is the default. It stays in force for a missing or nil second
    // argument, and also after the warning for a value of the wrong type.
    int kind = MPlatform::kResourceDir;
    if (lua_gettop(L) >= 2) {
        if (lua_islightuserdata(L, 2)) {
            kind = LuaLibSystem::ToDirectoryOrResource(L, 2);
        } else if (!lua_isnil(L, 2)) {
            KestroLuaWarning(L, "system.pathForFile: invalid base directory (expected constant got a %s)",
                       luaL_typename(L, 2));
        }
    }
    int flags = 0;
    // Without a true third argument the platform is not asked to check that the file exists.
    if (lua_gettop(L) >= 3 && lua_toboolean(L, 3)) {
        flags |= MPlatform::kTestFileExists;
    }
    const MPlatform& platform = PlatformOf(L);
    String path(platform.GetAllocator());
    platform.PathForFile(filename, kind, flags, path);
    // A null string from PathForFile means there is no such path, and the script gets nil.
    if (path.GetString()) {
        lua_pushstring(L, path.GetString());
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int pathForTable(lua_State* L) {
    bool isImage = false;
    // The helper has already pushed the path when it returns 1, so its count can be handed
    // straight to Lua. The image flag is of no use to the script and is dropped.
    return LuaLibSystem::PathForTable(L, 1, isImage);
}

// ----------------------------------------------------------------------------
// Events and sensors

const char* LastArgumentName(lua_State* L) {
    // The name is taken from the end of the arguments, so a call with a colon, which puts the
    // table itself first, works as well as one with a dot.
    const int top = lua_gettop(L);
    return top > 0 && lua_type(L, top) == LUA_TSTRING ? lua_tostring(L, top) : nullptr;
}

// Shared by the begin and end functions and the fallback of activate and deactivate. A name that
// EventSourceForName does not know is ignored without a message.
void SetListener(lua_State* L, bool on) {
    const int kind = LuaLibSystem::EventSourceForName(LastArgumentName(L));
    if (kind < 0) {
        return;
    }
    if (kind >= MPlatformDevice::kCollisionEvent && kind <= MPlatformDevice::kParticleCollisionEvent) {
        // Each physics event has its own bit, counted from the first kind: kCollisionEvent gives
        // 2, the next kind 2 << 1 = 4, the one after it 8. Bit 0 is never set here.
        const uint32_t mask = 2u << (kind - MPlatformDevice::kCollisionEvent);
        Runtime* runtime = LuaContext::GetRuntime(L);
        // Physics events belong to the runtime and never reach the device: without a runtime or a
        // registered service the request is simply dropped.
        if (runtime && ServicesStorage().fSetPhysicsListener) {
            ServicesStorage().fSetPhysicsListener(*runtime, mask, on);
        }
        return;
    }
    if (on) {
        DeviceOf(L).BeginNotifications(kind);
    } else {
        DeviceOf(L).EndNotifications(kind);
    }
}

int beginListener(lua_State* L) {
    SetListener(L, true);
    return 0;
}

int endListener(lua_State* L) {
    SetListener(L, false);
    return 0;
}

int hasEventSource(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    const int kind = LuaLibSystem::EventSourceForName(name);
    // The sign is tested first so that the -1 of an unknown name is never passed to the device.
    lua_pushboolean(L, kind >= 0 && DeviceOf(L).HasEventSource(kind));
    return 1;
}

int ActivationKind(const char* name) {
    return std::strcmp(name, "controllerUserInteraction") == 0 ? MPlatformDevice::kActivateControllerUserInteraction
                                                               : MPlatformDevice::kActivateUnknown;
}

int activate(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        // The device is offered the request first, and only if it declines is the name tried as an
        // event source. For "multitouch", the device gets kActivateUnknown; when it answers false,
        // SetListener starts the multitouch source.
        if (!DeviceOf(L).Activate(ActivationKind(lua_tostring(L, 1)))) {
            SetListener(L, true);
        }
    }
    return 0;
}

int deactivate(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        if (!DeviceOf(L).Deactivate(ActivationKind(lua_tostring(L, 1)))) {
            SetListener(L, false);
        }
    }
    return 0;
}

// Brings the first argument into the range 10 to 100 and warns when it had to change it: 5 becomes
// 10, 250 becomes 100 and 60 passes as it is. The name in `function` is just for the warning.
int ClampFrequency(lua_State* L, const char* function) {
    const int kMin = 10;
    const int kMax = 100;
    // Called for its check alone: it raises a Lua error when the argument is not a number, so the
    // conversion below does not see one.
    luaL_checknumber(L, 1);
    int frequency = Lua::ToInt32(L, 1);
    if (frequency < kMin) {
        KestroLuaWarning(L, "%s frequency of %d below minimum. Using minimum allowed frequency of %d instead", function,
                   frequency, kMin);
        frequency = kMin;
    } else if (frequency > kMax) {
        KestroLuaWarning(L, "%s frequency of %d above maximum. Using maximum allowed frequency of %d instead", function,
                   frequency, kMax);
        frequency = kMax;
    }
    return frequency;
}

int setAccelerometerInterval(lua_State* L) {
    // The value handed over is the clamped frequency, not a length of time, in spite of the name.
    DeviceOf(L).SetAccelerometerInterval(
        static_cast<unsigned int>(ClampFrequency(L, "system.setAccelerometerInterval()")));
    return 0;
}

int setGyroscopeInterval(lua_State* L) {
    DeviceOf(L).SetGyroscopeInterval(static_cast<unsigned int>(ClampFrequency(L, "system.setGyroscopeInterval()")));
    return 0;
}

// Negative values become 0, so -3 gives 0 and 2.5 stays 2.5. Something that is not a number raises
// a Lua error.
float NonNegative(lua_State* L, int index) {
    const lua_Number value = luaL_checknumber(L, index);
    return value < 0 ? 0.0f : static_cast<float>(value);
}

int setLocationAccuracy(lua_State* L) {
    DeviceOf(L).SetLocationAccuracy(NonNegative(L, 1));
    return 0;
}

int setLocationThreshold(lua_State* L) {
    DeviceOf(L).SetLocationThreshold(NonNegative(L, 1));
    return 0;
}

int setTapDelay(lua_State* L) {
    PlatformOf(L).SetTapDelay(NonNegative(L, 1));
    return 0;
}

int vibrate(lua_State* L) {
    // Both arguments are optional. A value that is not a string counts as missing, and the device
    // gets null for it.
    const char* type = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    const char* style = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    DeviceOf(L).Vibrate(type, style);
    return 0;
}

int getInputDevices(lua_State* L) {
    Vun::InputDeviceCollection devices;
    // A device without an input manager leaves the collection empty, so the script gets an empty
    // table rather than nil and can loop over it without a test.
    if (const Vun::PlatformInputDeviceManager* manager = DeviceOf(L).GetInputDeviceManager()) {
        manager->GetDevices().CollectConnectedTo(devices);
    }
    const int count = devices.GetCount();
    lua_createtable(L, count, 0);
    for (int index = 0; index < count; ++index) {
        if (Vun::PlatformInputDevice* device = devices.GetByIndex(index)) {
            // PushTo has to leave exactly one value, because lua_rawseti pops one and expects the
            // table just below it. Lua arrays start at 1, hence index + 1.
            device->PushTo(L);
            lua_rawseti(L, -2, index + 1);
        }
    }
    return 1;
}

// ----------------------------------------------------------------------------
// Timer, URLs, idle timer, requests

int getTimer(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    // The time is the runtime's elapsed milliseconds; without a runtime it is 0.
    lua_pushnumber(L, runtime ? runtime->GetElapsedMS() : 0.0);
    return 1;
}

// The URL argument, or NULL after the warning for a bad one.
const char* CheckURL(lua_State* L, const char* function) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaWarning(L, "%s expects a string URL as argument #1 (got %s)", function, luaL_typename(L, 1));
        return nullptr;
    }
    const char* url = lua_tostring(L, 1);
    if (*url == '\0') {
        KestroLuaWarning(L, "%s called with empty URL", function);
        return nullptr;
    }
    return url;
}

int openURL(lua_State* L) {
    const char* url = CheckURL(L, "system.openURL()");
    bool result = false;
    if (url) {
        result = PlatformOf(L).OpenURL(url);
        // This warning is for a well-formed argument the platform could not open. CheckURL has
        // already warned about a bad one, so a failed call logs one message from here, not two.
        if (!result) {
            KestroLuaWarning(L, "system.openURL() failed to open URL: %s", url);
        }
    }
    lua_pushboolean(L, result);
    return 1;
}

int canOpenURL(lua_State* L) {
    const char* url = CheckURL(L, "system.canOpenURL()");
    // The answer has three states: a negative number means unknown and becomes nil, 0 becomes
    // false and the rest true. A bad URL is treated as unknown.
    const int answer = url ? PlatformOf(L).CanOpenURL(url) : -1;
    if (answer < 0) {
        lua_pushnil(L);
    } else {
        lua_pushboolean(L, answer != 0);
    }
    return 1;
}

int setIdleTimer(lua_State* L) {
    PlatformOf(L).SetIdleTimer(lua_toboolean(L, 1) != 0);
    return 0;
}

int getIdleTimer(lua_State* L) {
    lua_pushboolean(L, PlatformOf(L).GetIdleTimer());
    return 1;
}

int request(lua_State* L) {
    if (lua_gettop(L) < 1) {
        KestroLuaError(L, "system.request() expects at least one parameter (action name)");
        lua_pushboolean(L, 0);
        return 1;
    }
    const char* action = nullptr;
    if (lua_type(L, 1) == LUA_TSTRING) {
        action = lua_tostring(L, 1);
    } else {
        KestroLuaError(L, "system.request() expects a string as parameter #1 (got %s)", luaL_typename(L, 1));
    }
    // The options are passed as a stack index. Since 0 is never a valid index in Lua, it stands
    // for no options table.
    const int result = PlatformOf(L).RequestSystem(L, action, lua_istable(L, 2) ? 2 : 0);
    lua_pushboolean(L, result != 0);
    return 1;
}

int scheduleNotification(lua_State* L) {
    KestroLuaWarning(L, "system.scheduleNotification: This function has been deprecated, use 'plugin.notifications' "
                  "instead.");
    // The platform reads the arguments itself, starting at index 1. The handle it returns is
    // wrapped in a userdata, and notificationGC releases it when the script lets go of it.
    void* notification = PlatformOf(L).ScheduleNotification(L, 1);
    if (notification) {
        Lua::PushUserdata(L, notification, kNotificationMetatable);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int cancelNotification(lua_State* L) {
    KestroLuaWarning(L, "system.cancelNotification: This function has been deprecated, use 'plugin.notifications' "
                  "instead.");
    // Null goes to the platform only when there are no arguments at all. A nil argument, such as a
    // variable that was never set, takes the path below, where a null pointer is not passed on.
    if (lua_gettop(L) == 0) {
        PlatformOf(L).CancelNotification(nullptr);
        return 0;
    }
    const int type = lua_type(L, 1);
    if (type == LUA_TUSERDATA || type == LUA_TNIL) {
        void* notification = Lua::CheckUserdata(L, 1, kNotificationMetatable);
        if (notification) {
            PlatformOf(L).CancelNotification(notification);
        }
    }
    return 0;
}

int notificationGC(lua_State* L) {
    void** box = static_cast<void**>(luaL_checkudata(L, 1, kNotificationMetatable));
    // Clearing the box keeps a second run from releasing the handle twice. Lua also runs this
    // while closing the state, so the platform must still be reachable from the context at that
    // point.
    if (box && *box) {
        PlatformOf(L).ReleaseNotification(*box);
        *box = nullptr;
    }
    return 0;
}

// ----------------------------------------------------------------------------
// Information

void PushTextOrNil(lua_State* L, const char* text) {
    if (text) {
        lua_pushstring(L, text);
    } else {
        lua_pushnil(L);
    }
}

// Looks the key up in stages: the identifier table, then the fixed names, then the renderer's
// keys, and last the platform for whatever is left. A name matched early hides the same name
// further down.
int getInfo(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaError(L, "system.getInfo() takes a string as its first parameter");
        return 0;
    }
    const char* key = lua_tostring(L, 1);
    const MPlatform& platform = PlatformOf(L);
    const MPlatformDevice& device = platform.GetDevice();

    struct Identifier {
        const char* key;
        int kind;
    };
    // Keys whose answer is a unique identifier; a new one needs just a row here. An identifier the
    // device does not have reads as nil.
    static const Identifier kIdentifiers[] = {
        {"deviceID", MPlatformDevice::kDeviceIdentifier},
        {"hardwareId", MPlatformDevice::kHardwareIdentifier},
        {"osId", MPlatformDevice::kOSIdentifier},
        {"macId", MPlatformDevice::kMacIdentifier},
        {"udid", MPlatformDevice::kUdidIdentifier},
        {"iosAdvertisingIdentifier", MPlatformDevice::kIOSAdvertisingIdentifier},
        {"iosIdentifierForVendor", MPlatformDevice::kIOSIdentifierForVendor},
    };
    for (const Identifier& id : kIdentifiers) {
        if (std::strcmp(key, id.key) == 0) {
            PushTextOrNil(L, device.GetUniqueIdentifier(id.kind));
            return 1;
        }
    }

    if (std::strcmp(key, "name") == 0) {
        PushTextOrNil(L, device.GetName());
    } else if (std::strcmp(key, "manufacturer") == 0) {
        PushTextOrNil(L, device.GetManufacturer());
    } else if (std::strcmp(key, "model") == 0) {
        PushTextOrNil(L, device.GetModel());
    } else if (std::strcmp(key, "environment") == 0) {
        static const char* const kEnvironments[] = {"simulator", "device", "browser"};
        const int environment = device.GetEnvironment();
        // The range test guards the array: 0 to 2 select a name, and a number outside it gives
        // nil.
        PushTextOrNil(L, environment >= 0 && environment <= 2 ? kEnvironments[environment] : nullptr);
    } else if (std::strcmp(key, "platformName") == 0) {
        PushTextOrNil(L, device.GetPlatformName());
    } else if (std::strcmp(key, "platform") == 0) {
        PushTextOrNil(L, device.GetPlatform());
    } else if (std::strcmp(key, "platformVersion") == 0) {
        PushTextOrNil(L, device.GetPlatformVersion());
    } else if (std::strcmp(key, "architectureInfo") == 0) {
        PushTextOrNil(L, device.GetArchitectureInfo());
    } else if (std::strcmp(key, "graphicsPipelineVersion") == 0) {
        lua_pushstring(L, "2.0");
    } else if (std::strcmp(key, "supportsScreenCapture") == 0) {
        lua_pushboolean(L, 0);
    } else if (std::strcmp(key, "targetAppStore") == 0) {
        LuaContext* context = LuaContext::GetContext(L);
        PlatformStoreProvider* provider =
            context != nullptr ? platform.GetStoreProvider(context->GetStateHandle()) : nullptr;
        const char* name = provider != nullptr ? provider->GetTargetedStoreName() : nullptr;
        // Falls back to "none", the same word the store library uses for its `target` field, so
        // both give the same answer when there is no provider or no targeted store.
        lua_pushstring(L, name != nullptr ? name : "none");
    } else if (std::strcmp(key, "version") == 0) {
        lua_pushstring(L, VUN_RUNTIME_VERSION);
    } else if (std::strcmp(key, "build") == 0) {
        lua_pushstring(L, VUN_RUNTIME_BUILD);
    } else if (std::strcmp(key, "credits") == 0) {
        lua_pushstring(L, "The Kestro runtime for Linux, with Lua 5.1, Box2D, OpenAL Soft and SDL2.");
    } else if (std::strcmp(key, "copyright") == 0) {
        lua_pushstring(L, "Copyright (C) 2026 the Kestro developers.");
    } else if (std::strcmp(key, "textureMemoryUsed") == 0 || std::strcmp(key, "maxTextureSize") == 0 ||
               std::strncmp(key, "GL_", 3) == 0 ||
               std::strcmp(key, "gpuSupportsHighPrecisionFragmentShaders") == 0 ||
               std::strcmp(key, "maxVertexTextureUnits") == 0) {
        // These answers come from the renderer through the registered service, which pushes its
        // own results and returns their count. Without it the fallbacks keep the type a script
        // expects: false for the shader question, nil for a GL_ string and 0 for the sizes and
        // counts.
        Runtime* runtime = LuaContext::GetRuntime(L);
        auto push = ServicesStorage().fPushRendererInfo;
        if (runtime && push) {
            return push(L, *runtime, key);
        }
        if (std::strcmp(key, "gpuSupportsHighPrecisionFragmentShaders") == 0) {
            lua_pushboolean(L, 0);
        } else if (std::strncmp(key, "GL_", 3) == 0) {
            lua_pushnil(L);
        } else {
            lua_pushinteger(L, 0);
        }
    } else {
        // A key unknown here is the platform's to answer; it pushes the values itself and its
        // return value is their count.
        return platform.PushSystemInfo(L, key);
    }
    return 1;
}

// ----------------------------------------------------------------------------
// Preferences

bool IsReadOnlyCategory(const char* category) {
    // These two categories describe the system's settings, so the functions that write and delete
    // refuse them before they look at their other arguments.
    return std::strcmp(category, "locale") == 0 || std::strcmp(category, "ui") == 0;
}

// The category at index 1, or NULL after the error.
const char* CheckCategory(lua_State* L, const char* function) {
    const char* category = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (!category || !*category) {
        KestroLuaError(L, "%s - category name argument must be set to a non-empty string", function);
        return nullptr;
    }
    return category;
}

// The locale category of a read-only (category, key) pair; -1 for others.
int LocaleCategoryFor(const char* category, const char* key) {
    // Only the pairs listed here are answered from the locale. Another key, for example "region"
    // under "locale", gives -1, and getPreference then looks it up as a stored preference.
    if (std::strcmp(category, "locale") == 0) {
        if (std::strcmp(key, "identifier") == 0) return MPlatform::kLocaleIdentifier;
        if (std::strcmp(key, "language") == 0) return MPlatform::kLocaleLanguage;
        if (std::strcmp(key, "country") == 0) return MPlatform::kLocaleCountry;
    } else if (std::strcmp(category, "ui") == 0 && std::strcmp(key, "language") == 0) {
        return MPlatform::kUILanguage;
    }
    return -1;
}

// The process's current numeric C locale, when one is set.
std::locale CurrentLocale() {
    // Passing null to setlocale asks for the current name and changes nothing. std::locale throws
    // when the system does not know a name, and the classic locale is then used instead.
    const char* name = std::setlocale(LC_NUMERIC, nullptr);
    if (name && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0) {
        try {
            return std::locale(name);
        } catch (const std::exception&) {
        }
    }
    return std::locale::classic();
}

// Works in three steps: check the arguments, fetch the value from the locale or from storage, then
// convert it to the type asked for. A failure in any of them gives the script nil.
int getPreference(lua_State* L) {
    static const char kFunction[] = "system.getPreference()";
    const char* category = CheckCategory(L, kFunction);
    if (!category) {
        lua_pushnil(L);
        return 1;
    }
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!key || !*key) {
        KestroLuaError(L, "%s - key name argument must be set to a non-empty string", kFunction);
        lua_pushnil(L);
        return 1;
    }
    // A string is the default when the third argument is missing or nil. An unknown type name is
    // refused before anything is read.
    int type = PreferenceValue::kTypeString;
    if (!lua_isnoneornil(L, 3)) {
        if (lua_type(L, 3) != LUA_TSTRING) {
            KestroLuaError(L, "%s argument 3 must be set to a string", kFunction);
            lua_pushnil(L);
            return 1;
        }
        const char* typeName = lua_tostring(L, 3);
        if (std::strcmp(typeName, "boolean") == 0) {
            type = PreferenceValue::kTypeBoolean;
        } else if (std::strcmp(typeName, "number") == 0) {
            type = PreferenceValue::kTypeFloatDouble;
        } else if (std::strcmp(typeName, "string") == 0) {
            type = PreferenceValue::kTypeString;
        } else {
            KestroLuaError(L, "%s argument 3 was set to unknown/unsupported value type name '%s'.", kFunction, typeName);
            lua_pushnil(L);
            return 1;
        }
    }

    const MPlatform& platform = PlatformOf(L);
    PreferenceValue value;
    const int localeCategory = LocaleCategoryFor(category, key);
    if (localeCategory >= 0) {
        String text(platform.GetAllocator());
        platform.GetLocaleInfo(localeCategory, text);
        if (!text.GetString()) {
            lua_pushnil(L);
            return 1;
        }
        value = PreferenceValue(text.GetString());
    } else {
        Preference::ReadValueResult read = platform.GetPreference(category, key);
        if (read.HasFailed()) {
            // A preference that was never written is a normal case and gives nil without a
            // message; just the other failures are logged.
            if (!read.HasPreferenceNotFound()) {
                KestroLuaError(L, "%s - %s", kFunction, read.GetMessage());
            }
            lua_pushnil(L);
            return 1;
        }
        value = read.GetValue();
    }

    // The type asked for need not be the type stored: the value object does the conversion, and
    // one that cannot be made is logged and answered with nil.
    switch (type) {
        case PreferenceValue::kTypeBoolean: {
            ValueResult<bool> r = value.ToBoolean();
            if (r.HasFailed()) {
                KestroLuaError(L, "%s - %s", kFunction, r.GetMessage());
                lua_pushnil(L);
            } else {
                lua_pushboolean(L, r.GetValue());
            }
            break;
        }
        case PreferenceValue::kTypeFloatDouble: {
            ValueResult<double> r = value.ToDouble();
            if (r.HasFailed()) {
                KestroLuaError(L, "%s - %s", kFunction, r.GetMessage());
                lua_pushnil(L);
            } else {
                lua_pushnumber(L, r.GetValue());
            }
            break;
        }
        default: {
            // A stored string is returned as it is. Other types are turned into text with the
            // process's numeric locale, which is looked up for this call.
            ValueResult<SharedPtr<std::string>> r =
                value.GetType() == PreferenceValue::kTypeString ? value.ToString()
                                                                : value.ToStringWithLocale(CurrentLocale());
            if (r.HasFailed()) {
                KestroLuaError(L, "%s - %s", kFunction, r.GetMessage());
                lua_pushnil(L);
            } else if (r.GetValue().NotNull()) {
                // The length is passed along so that a zero byte inside the text does not cut it
                // short. A null result becomes an empty string, not nil.
                lua_pushlstring(L, r.GetValue()->data(), r.GetValue()->size());
            } else {
                lua_pushstring(L, "");
            }
            break;
        }
    }
    return 1;
}

// Success may carry a message as well, which is logged as a warning and still counts as success.
// The message must not be null, since its first character is read.
bool ReportResult(lua_State* L, const char* function, const OperationResult& result) {
    if (result.HasFailed()) {
        KestroLuaError(L, "%s - %s", function, result.GetMessage());
    } else if (*result.GetMessage()) {
        KestroLuaWarning(L, "%s - %s", function, result.GetMessage());
    }
    return result.HasSucceeded();
}

int setPreferences(lua_State* L) {
    static const char kFunction[] = "system.setPreferences()";
    const char* category = CheckCategory(L, kFunction);
    if (!category) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (IsReadOnlyCategory(category)) {
        KestroLuaError(L, "%s - Cannot write to category \"%s\". It is read-only.", kFunction, category);
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!lua_istable(L, 2)) {
        KestroLuaError(L, "%s argument 2 must be set to a preference table", kFunction);
        lua_pushboolean(L, 0);
        return 1;
    }
    PreferenceCollection collection;
    // lua_next needs the previous key on top of the stack, so the value is popped in the loop's
    // own step. That way a `continue` in the body pops it too.
    for (lua_pushnil(L); lua_next(L, 2) != 0; lua_pop(L, 1)) {
        // Only string keys: lua_tostring would turn a number key into a
        // string in place and break the traversal.
        if (lua_type(L, -2) != LUA_TSTRING) {
            continue;
        }
        size_t length = 0;
        const char* key = lua_tolstring(L, -2, &length);
        if (length == 0) {
            continue;
        }
        ValueResult<PreferenceValue> value = PreferenceValue::From(L, -1);
        // One bad value does not stop the call: it is left out with a warning and the others are
        // still written.
        if (value.HasFailed()) {
            KestroLuaWarning(L, "%s - Cannot write to preference \"%s\". %s", kFunction, key, value.GetMessage());
            continue;
        }
        collection.Add(key, value.GetValue());
    }
    // The count is of accepted entries, so a table whose entries were all skipped ends here too,
    // and the platform is not called.
    if (collection.GetCount() == 0) {
        KestroLuaWarning(L, "%s was given an empty preference table", kFunction);
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, ReportResult(L, kFunction, PlatformOf(L).SetPreferences(category, collection)));
    return 1;
}

int deletePreferences(lua_State* L) {
    static const char kFunction[] = "system.deletePreferences()";
    const char* category = CheckCategory(L, kFunction);
    if (!category) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (IsReadOnlyCategory(category)) {
        KestroLuaError(L, "%s - Cannot delete from category \"%s\". It is read-only.", kFunction, category);
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!lua_istable(L, 2)) {
        KestroLuaError(L, "%s argument 2 must be set to an array of preference key strings", kFunction);
        lua_pushboolean(L, 0);
        return 1;
    }
    std::vector<std::string> keys;
    for (lua_pushnil(L); lua_next(L, 2) != 0; lua_pop(L, 1)) {
        size_t length = 0;
        const char* key = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        if (!key || length == 0) {
            // The position is used only in the warning. An entry stored under a key that is not a
            // number is reported as 0.
            const int index = lua_type(L, -2) == LUA_TNUMBER ? Lua::ToInt32(L, -2) : 0;
            KestroLuaWarning(L, "%s - preference key[%d] must be set to a non-empty string", kFunction, index);
            continue;
        }
        // The text is copied, because a pointer into a Lua string is good only while Lua keeps
        // that string alive.
        keys.emplace_back(key, length);
    }
    if (keys.empty()) {
        KestroLuaWarning(L, "%s was given an empty preference name array", kFunction);
        lua_pushboolean(L, 0);
        return 1;
    }
    // These pointers refer to the text inside `keys`. They are collected after that vector is
    // complete, because growing it could move the strings, and it must stay unchanged until the
    // platform call returns.
    std::vector<const char*> names;
    for (const std::string& key : keys) {
        names.push_back(key.c_str());
    }
    lua_pushboolean(L, ReportResult(L, kFunction,
                                    PlatformOf(L).DeletePreferences(category, names.data(),
                                                                    static_cast<uint32_t>(names.size()))));
    return 1;
}

// Always logs and returns false. Being registered, it points the script to the plural function,
// where a missing field would raise Lua's error about calling nil; deletePreference works the same
// way.
int setPreference(lua_State* L) {
    KestroLuaError(L, "system.setPreference() function is not supported. Use the system.setPreferences() function "
                "instead.");
    lua_pushboolean(L, 0);
    return 1;
}

int deletePreference(lua_State* L) {
    KestroLuaError(L, "system.deletePreference() function is not supported. Use the system.deletePreferences() "
                "function instead.");
    lua_pushboolean(L, 0);
    return 1;
}

// ----------------------------------------------------------------------------
// Library properties and the proxy functions

int noProxyFunction(lua_State*) { return 0; }

// An error that a built-in library catches in a game's listener (a timer's)
// is reported where it was raised, with that stack, as the error of any other
// listener is: printed, given to "unhandledError", the alert or the exit.
int reportError(lua_State* L) { return Lua::GetErrorHandler(Lua::GetDefaultErrorHandler())(L); }

// Runs for keys the table itself does not hold, so the orientation is read afresh on each access
// and must not be stored as a field. Other keys give nil.
int libraryIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (!key) {
        return 0;
    }
    int orientation = -1;
    if (std::strcmp(key, "orientation") == 0) {
        orientation = DeviceOf(L).GetOrientation();
    } else if (std::strcmp(key, "launchOrientation") == 0) {
        Runtime* runtime = LuaContext::GetRuntime(L);
        // Without a runtime there is no display to ask, and the device's present orientation is
        // used instead.
        orientation = runtime ? runtime->GetDisplay().GetLaunchOrientation() : DeviceOf(L).GetOrientation();
    } else {
        return 0;
    }
    lua_pushstring(L, DeviceOrientation::StringForType(static_cast<DeviceOrientation::Type>(orientation)));
    return 1;
}

// Open walks this list until it meets the null name, so that entry has to stay last.
const luaL_Reg kFunctions[] = {
    {"pathForFile", pathForFile},
    {"pathForTable", pathForTable},
    {"beginListener", beginListener},
    {"endListener", endListener},
    {"hasEventSource", hasEventSource},
    {"activate", activate},
    {"deactivate", deactivate},
    {"setAccelerometerInterval", setAccelerometerInterval},
    {"setGyroscopeInterval", setGyroscopeInterval},
    {"setLocationAccuracy", setLocationAccuracy},
    {"setLocationThreshold", setLocationThreshold},
    {"setTapDelay", setTapDelay},
    {"vibrate", vibrate},
    {"getInputDevices", getInputDevices},
    {"getTimer", getTimer},
    {"openURL", openURL},
    {"canOpenURL", canOpenURL},
    {"setIdleTimer", setIdleTimer},
    {"getIdleTimer", getIdleTimer},
    {"request", request},
    {"scheduleNotification", scheduleNotification},
    {"cancelNotification", cancelNotification},
    {"getInfo", getInfo},
    {"getPreference", getPreference},
    {"setPreferences", setPreferences},
    {"deletePreferences", deletePreferences},
    {"setPreference", setPreference},
    {"deletePreference", deletePreference},
    {nullptr, nullptr},
};

struct Constant {
    const char* name;
    int kind;
};

// Open stores these in the table as base directory values, which a script hands back to functions
// such as pathForFile.
const Constant kConstants[] = {
    {"ResourceDirectory", MPlatform::kResourceDir},
    {"DocumentsDirectory", MPlatform::kDocumentsDir},
    {"TemporaryDirectory", MPlatform::kTmpDir},
    {"CachesDirectory", MPlatform::kCachesDir},
    {"SystemCachesDirectory", MPlatform::kSystemCachesDir},
    {"PluginsDirectory", MPlatform::kPluginsDir},
    {"VirtualTexturesDirectory", MPlatform::kVirtualTexturesDir},
    {"ApplicationSupportDirectory", MPlatform::kApplicationSupportDir},
};

} // namespace

// The record is copied, so the caller's own may go away afterwards. States already opened keep the
// proxy functions they were given.
void LuaLibSystem::SetServices(const Services& services) { ServicesStorage() = services; }
const LuaLibSystem::Services& LuaLibSystem::GetServices() { return ServicesStorage(); }

int LuaLibSystem::Open(lua_State* L) {
    const Services& services = ServicesStorage();
    // The table is the module "system" and the global of that name.
    static const luaL_Reg kNoFunctions[] = {{nullptr, nullptr}};
    luaL_register(L, kName, kNoFunctions);
    // The proxy's index functions run on every property access: they get the
    // key of the proxy field as upvalue 1 (so it is not interned per access)
    // and upvalue 2 as a slot of their own (nil until they fill it).
    lua_pushliteral(L, "_proxy");
    lua_pushnil(L);
    // The choice is made once, when the library opens. A service that is not set is replaced by a
    // function that returns nothing, so the field can be called either way. The call also takes
    // the two upvalues off the stack.
    lua_pushcclosure(L, services.fProxyIndex ? services.fProxyIndex : noProxyFunction, 2);
    lua_setfield(L, -2, "__proxyindex");
    lua_pushliteral(L, "_proxy");
    lua_pushnil(L);
    lua_pushcclosure(L, services.fProxyNewIndex ? services.fProxyNewIndex : noProxyFunction, 2);
    lua_setfield(L, -2, "__proxynewindex");
    lua_pushcfunction(L, services.fProxyRegister ? services.fProxyRegister : noProxyFunction);
    lua_setfield(L, -2, "__proxyregister");
    lua_pushcfunction(L, reportError);
    lua_setfield(L, -2, "__reportError");
    for (const luaL_Reg* f = kFunctions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    for (const Constant& c : kConstants) {
        PushDirectory(L, c.kind);
        lua_setfield(L, -2, c.name);
    }

    // Registers the release function under the name that scheduleNotification gives its userdata,
    // before a script can create one.
    Lua::InitializeGCMetatable(L, kNotificationMetatable, notificationGC);

    luaL_newmetatable(L, kLibraryMetatable);
    lua_pushcfunction(L, libraryIndex);
    lua_setfield(L, -2, "__index");
    // Takes the metatable off the stack, which leaves the library table on top as the single
    // result.
    lua_setmetatable(L, -2);
    return 1;
}

// The path helpers are the kernel's; the library answers them too.
const char* LuaLibSystem::DirectoryConstantBase() { return LuaBaseDirectory::DirectoryConstantBase(); }

int LuaLibSystem::ToDirectory(lua_State* L, int index, int defaultKind) {
    return LuaBaseDirectory::ToDirectory(L, index, defaultKind);
}

int LuaLibSystem::ToDirectoryOrResource(lua_State* L, int index) {
    return LuaBaseDirectory::ToDirectoryOrResource(L, index);
}

void LuaLibSystem::PushDirectory(lua_State* L, int kind) { LuaBaseDirectory::PushDirectory(L, kind); }

bool LuaLibSystem::IsWritableDirectory(int kind) { return LuaBaseDirectory::IsWritableDirectory(kind); }

const char* LuaLibSystem::GetPathArgs(lua_State* L, int& index, int& kind) {
    return LuaBaseDirectory::GetPathArgs(L, index, kind);
}

// Pushes the path and returns 1, or returns 0 with the stack as it was. `isImage` is written only
// once the file name and the directory have proved valid, so the caller has to set it beforehand.
int LuaLibSystem::PathForTable(lua_State* L, int index, bool& isImage) {
    if (!lua_istable(L, index)) {
        return 0;
    }
    // A relative index such as -1 would point at something else after the first push, so it is
    // made absolute.
    index = Lua::Normalize(L, index);
    lua_getfield(L, index, "filename");
    const char* filename = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_getfield(L, index, "baseDir");
    // The directory has to be given explicitly. The default of -1 makes an unrecognised constant
    // fail this test, whereas the conversion below always settles on a directory and could not
    // show the difference.
    const bool hasDir = lua_islightuserdata(L, -1) &&
                        ToDirectory(L, -1, -1) >= 0;
    const int kind = ToDirectoryOrResource(L, -1);
    lua_pop(L, 1);
    int count = 0;
    if (filename && hasDir) {
        lua_getfield(L, index, "type");
        isImage = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "image") == 0;
        lua_pop(L, 1);
        const MPlatform& platform = PlatformOf(L);
        String path(platform.GetAllocator());
        // The flags are 0, so the path is returned whether or not the file exists. The file name
        // is still on the stack here, which keeps its pointer valid during the call.
        platform.PathForFile(filename, kind, 0, path);
        if (path.GetString()) {
            lua_pushstring(L, path.GetString());
            lua_remove(L, -2);  // the file name
            return 1;
        }
    }
    lua_pop(L, 1);  // the file name
    return count;
}

// Matches the whole name, with case, and gives -1 for null or an unknown name; callers test for a
// negative number.
int LuaLibSystem::EventSourceForName(const char* name) {
    if (!name) {
        return -1;
    }
    struct Source {
        const char* name;
        int kind;
    };
    // SetListener compares these numbers with the MPlatformDevice event constants and passes them
    // to the device, so they must agree with that enumeration. They are not continuous: 10 and 11
    // have no name here.
    static const Source kSources[] = {
        {"orientation", 0}, {"accelerometer", 1}, {"gyroscope", 2},           {"location", 3},
        {"heading", 4},     {"multitouch", 5},    {"collision", 6},           {"preCollision", 7},
        {"postCollision", 8}, {"particleCollision", 9}, {"key", 12},          {"inputDeviceStatus", 13},
        {"mouse", 14},
    };
    for (const Source& s : kSources) {
        if (std::strcmp(name, s.name) == 0) {
            return s.kind;
        }
    }
    return -1;
}

} // namespace Vun
