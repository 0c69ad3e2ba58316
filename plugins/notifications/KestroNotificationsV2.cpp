// plugin.notifications.v2: local notifications scheduled on the host's run
// loop (so on the virtual clock when headless) and delivered as
// "notification" events on Runtime when due; push registration answered with
// a device token of our own, derived from the machine and the game; the
// application's badge number; the authorisation state of our notification
// centre.

#include "KestroLuaLog.h"
#include "KestroNativeValue.h"
#include "KestroPluginLibrary.h"

#include "Vun_AppleCrypto.h"
#include "Vun_HostApplication.h"
#include "Vun_HostDesktopNotifier.h"
#include "Vun_HostRunLoop.h"
#include "Vun_IPhoneDeviceInfo.h"
#include "Vun_KestroDelegate.h"
#include "Vun_MHost.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kestro {

namespace {

const char kNotificationMetatable[] = "notification";
const char kModuleName[] = "plugin.notifications.v2";

// Authorisation of our notification centre: not asked yet, or granted (the
// desktop has no one to ask, so every request is granted).
constexpr int kNotDetermined = 0;
constexpr int kAuthorized = 2;

// How long areNotificationsEnabled waits for the centre's answer.
constexpr auto kSettingsTimeLimit = std::chrono::seconds(2);

// Process-wide, like the system's centre: the token survives re-opening the
// library.
struct KestroNotificationsV2Helper {
    // Guards APNsToken and fUseFCM. fAuthorization stays outside it, being atomic, so the thread
    // of areNotificationsEnabled reads it without the lock.
    std::mutex fMutex;
    std::string APNsToken;
    bool fUseFCM = false;
    std::atomic<int> fAuthorization{kNotDetermined};

    // Built on first use and not deleted, so a detached thread of areNotificationsEnabled still
    // running while the process exits does not read a destroyed object.
    static KestroNotificationsV2Helper& shared() {
        static KestroNotificationsV2Helper* helper = new KestroNotificationsV2Helper();
        return *helper;
    }
};

} // namespace

// Shared by the holder's list and the Lua handle, so it lives until both let go; its address is
// also the key of its run loop request. It must not be copied by value, because the copy would
// release fUserInfo a second time.
struct LocalNotification {
    double fFireDate = 0.0; // seconds since the epoch
    std::string fTitle, fBody, fAction, fLaunchImage, fSound;
    // Tell an absent field from an empty one: a title of "" sets fHasTitle and the event gets an
    // empty title, while a missing title leaves the key out.
    bool fHasTitle = false, fHasBody = false, fHasAction = false, fHasLaunchImage = false, fHasSound = false;
    int fBadge = 0;
    KestroValue* fUserInfo = nullptr;

    ~LocalNotification() {
        if (fUserInfo) {
            KestroValueRelease(fUserInfo);
        }
    }
};

// The state of one opened library. The run loop and the application are borrowed from the host and
// stay null when the Lua context has no window, so they are tested before use. L turns null on
// Release.
struct NotificationsHolder {
    std::string fUsage;
    Vun::HostRunLoop* fRunLoop = nullptr;
    Vun::HostApplication* fApplication = nullptr;
    lua_State* L = nullptr;
    std::vector<std::shared_ptr<LocalNotification>> fScheduled;
    // Callbacks queued on the run loop carry a raw holder pointer, and a weak copy of this to test
    // before they use it.
    LifeToken fLife;

    // Withdraws the timed request, then drops the list's reference. That may be the last one, so a
    // caller that goes on using the notification must hold its own. One already delivered is no
    // longer listed, and the list stays unchanged.
    void Cancel(const LocalNotification* notification) {
        if (fRunLoop) {
            fRunLoop->CancelPerformRequests(notification);
        }
        for (auto it = fScheduled.begin(); it != fScheduled.end(); ++it) {
            if (it->get() == notification) {
                fScheduled.erase(it);
                break;
            }
        }
    }
    // Requests are withdrawn while the list still keeps the notifications alive, since their
    // addresses are the keys.
    void CancelAll() {
        for (const auto& notification : fScheduled) {
            if (fRunLoop) {
                fRunLoop->CancelPerformRequests(notification.get());
            }
        }
        fScheduled.clear();
    }
    // Stops pending deliveries and marks the library closed, so a registration answer still queued
    // finds no Lua state and sends no event.
    void Release(lua_State*) {
        CancelAll();
        L = nullptr;
    }
};

class NotificationsV2Plugin : public PluginLibrary<NotificationsV2Plugin, NotificationsHolder> {
public:
    static constexpr const char* kName = kModuleName;
    static constexpr const char* kEvent = "notification";
    static constexpr const char* kMetatableName = "Kestro.NotificationsV2Plugin.holder";
    static const luaL_Reg kFunctions[];

    // Registers the metatable that scheduleNotification needs for its handles. Without a host,
    // scheduling still returns a handle, but no delivery is timed and no registration event is
    // posted.
    static void Setup(lua_State* L, NotificationsHolder& holder) {
        holder.L = L;
        auto* context = static_cast<Vun::MKestroRuntime*>(KestroLuaGetContext(L));
        if (Vun::MHost* host = context ? context->GetAppWindow() : nullptr) {
            holder.fRunLoop = &host->GetRunLoop();
            holder.fApplication = &host->GetApplication();
        }
        KestroLuaInitializeGCMetatable(L, kNotificationMetatable, &ReleaseNotification);
    }

    static int registerForPushNotifications(lua_State* L);
    static int scheduleNotification(lua_State* L);
    static int cancelNotification(lua_State* L);
    static int getDeviceToken(lua_State* L);
    static int subscribe(lua_State* L);
    static int unsubscribe(lua_State* L);
    static int areNotificationsEnabled(lua_State* L);

    // The application's state as an event names it.
    static const char* ApplicationState(const NotificationsHolder& holder);
    static void PushLocalEvent(lua_State* L, const LocalNotification& notification, const char* state);

private:
    // Deletes the heap shared_ptr behind a handle, which drops one reference. A notification still
    // scheduled stays in fScheduled, so a script may discard the handle without losing the
    // delivery.
    static int ReleaseNotification(lua_State* L) {
        delete static_cast<std::shared_ptr<LocalNotification>*>(KestroLuaToUserdata(L, 1));
        return 0;
    }
    static void logMsg(lua_State* L, const NotificationsHolder& holder, const char* format, ...)
        KESTRO_LUA_PRINTF(3, 4);
    static void Deliver(NotificationsHolder& holder, const std::shared_ptr<LocalNotification>& notification);
    static void RegisterForRemoteNotifications(NotificationsHolder& holder);
    static std::string DeriveDeviceToken(lua_State* L);
};

const luaL_Reg NotificationsV2Plugin::kFunctions[] = {
    {"registerForPushNotifications", &registerForPushNotifications},
    {"scheduleNotification", &scheduleNotification},
    {"cancelNotification", &cancelNotification},
    {"getDeviceToken", &getDeviceToken},
    {"subscribe", &subscribe},
    {"unsubscribe", &unsubscribe},
    {"areNotificationsEnabled", &areNotificationsEnabled},
    {nullptr, nullptr}};

// Messages longer than 511 characters are cut. The prefix is the usage text of the call in
// progress, which is why each exported function sets fUsage before its checks.
void NotificationsV2Plugin::logMsg(lua_State* L, const NotificationsHolder& holder, const char* format, ...) {
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    KestroLuaLogPrefix(L, "ERROR: ", "%s%s%s", holder.fUsage.c_str(), holder.fUsage.empty() ? "" : ", ", message);
}

const char* NotificationsV2Plugin::ApplicationState(const NotificationsHolder& holder) {
    if (!holder.fApplication) {
        return "active";
    }
    switch (holder.fApplication->GetState()) {
    case Vun::HostApplication::kActive:
        return "active";
    case Vun::HostApplication::kInactive:
        return "inactive";
    default:
        return "background";
    }
}

void NotificationsV2Plugin::PushLocalEvent(lua_State* L, const LocalNotification& notification, const char* state) {
    KestroLuaNewEvent(L, kEvent);
    lua_pushstring(L, "local");
    lua_setfield(L, -2, "type");
    lua_pushstring(L, state);
    lua_setfield(L, -2, "applicationState");
    const struct {
        bool has;
        const std::string& value;
        const char* key;
    } fields[] = {{notification.fHasTitle, notification.fTitle, "title"},
                  {notification.fHasBody, notification.fBody, "alert"},
                  {notification.fHasAction, notification.fAction, "action"},
                  {notification.fHasLaunchImage, notification.fLaunchImage, "launchImage"},
                  {notification.fHasSound, notification.fSound, "sound"}};
    for (const auto& field : fields) {
        if (field.has) {
            lua_pushstring(L, field.value.c_str());
            lua_setfield(L, -2, field.key);
        }
    }
    lua_pushinteger(L, notification.fBadge);
    lua_setfield(L, -2, "badge");
    // Set only when KestroLuaPushValue reports a value; with nothing pushed, lua_setfield would
    // take the event table itself as the value.
    if (notification.fUserInfo && KestroLuaPushValue(L, notification.fUserInfo)) {
        lua_setfield(L, -2, "custom");
    }
}

// Takes the notification off the schedule first, so a listener that cancels it finds it already
// gone; the caller's shared_ptr keeps it alive meanwhile. The badge and the desktop notice need no
// Lua state and so come before the check of L.
void NotificationsV2Plugin::Deliver(NotificationsHolder& holder,
                                    const std::shared_ptr<LocalNotification>& notification) {
    holder.Cancel(notification.get());
    if (holder.fApplication && notification->fBadge > 0) {
        holder.fApplication->SetIconBadgeNumber(notification->fBadge);
    }
    // On the desktop too when the host shows notifications (windowed runs).
    if (notification->fHasTitle || notification->fHasBody) {
        Vun::HostDesktopNotifier::Shared().Show(notification->fTitle, notification->fBody);
    }
    if (!holder.L) {
        return;
    }
    PushLocalEvent(holder.L, *notification, ApplicationState(holder));
    PluginEvents::SendToRuntime(holder.L);
}

// --- registerForPushNotifications ------------------------------------------

int NotificationsV2Plugin::registerForPushNotifications(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.registerForPushNotifications( [ options ] )";
    const int count = lua_gettop(L);
    if (count > 1) {
        logMsg(L, *holder, "Expected 0 or 1 argument, got %d", count);
        return 0;
    }
    if (lua_istable(L, 1)) {
        // The loop's pop drops the value and keeps the key, which lua_next needs to go on. The
        // key's type is tested before lua_tostring, since converting a numeric key in place would
        // confuse lua_next.
        for (lua_pushnil(L); lua_next(L, 1); lua_pop(L, 1)) {
            const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            if (!key || 0 != std::strcmp(key, "useFCM")) {
                // Converts a copy of the key. { "useFCM" } has the key 1 and is reported as '1'; a
                // key that is neither string nor number shows as '?'.
                lua_pushvalue(L, -2);
                logMsg(L, *holder, "Invalid option '%s'", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
                lua_settop(L, 1);
                return 0;
            }
            if (!lua_isboolean(L, -1)) {
                logMsg(L, *holder, "options.useFCM (boolean) expected, got %s", luaL_typename(L, -1));
                lua_settop(L, 1);
                return 0;
            }
            if (lua_toboolean(L, -1)) {
                logMsg(L, *holder, "options.useFCM is true but no Firebase framework is linked!");
            }
        }
    } else if (!lua_isnoneornil(L, 1)) {
        logMsg(L, *holder, "options table expected, got %s", luaL_typename(L, 1));
        return 0;
    }
    {
        KestroNotificationsV2Helper& helper = KestroNotificationsV2Helper::shared();
        std::lock_guard<std::mutex> lock(helper.fMutex);
        helper.fUseFCM = false;
    }

    // The kinds of notification the game's configuration asks for. Reading
    // the configuration must not disturb the game's own globals: whatever
    // `application` held before is put back.
    const int top = lua_gettop(L);
    // Stack from here: package at top + 1, its loaded table at top + 2, and the game's application
    // value at top + 3, which is savedApplication. The restore below relies on these places.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "config");
    const bool configLoaded = !lua_isnil(L, -1);
    lua_pop(L, 1);
    lua_getglobal(L, "application");
    const int savedApplication = lua_gettop(L);
    int types = 0;
    lua_getglobal(L, "require");
    lua_pushstring(L, "config");
    // Protected, as the game may have no config or one that fails. The error message then left on
    // the stack goes with the lua_settop to savedApplication, like the tables pushed on success.
    if (0 == lua_pcall(L, 1, 0, 0)) {
        lua_getglobal(L, "application");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "notification");
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "iphone");
                if (lua_istable(L, -1)) {
                    lua_getfield(L, -1, "types");
                    if (lua_istable(L, -1)) {
                        for (int i = 1;; ++i) {
                            lua_rawgeti(L, -1, i);
                            if (lua_isnil(L, -1)) {
                                lua_pop(L, 1);
                                break;
                            }
                            const char* type = lua_tostring(L, -1);
                            if (type && 0 == std::strcmp(type, "badge")) {
                                types |= 1;
                            } else if (type && 0 == std::strcmp(type, "sound")) {
                                types |= 2;
                            } else if (type && 0 == std::strcmp(type, "alert")) {
                                types |= 4;
                            }
                            lua_pop(L, 1);
                        }
                    }
                }
            }
        }
    }
    lua_settop(L, savedApplication);
    // If config was not loaded before, require has just run it and may have replaced the global:
    // the old value returns, and package.loaded.config is cleared so that a later require runs the
    // file again. If it was loaded, require ran nothing and there is nothing to undo.
    if (!configLoaded) {
        lua_setglobal(L, "application");
        lua_pushnil(L);
        lua_setfield(L, top + 2, "config");
    }
    lua_settop(L, top);
    (void)types;

    // The desktop has no one to ask: permission is granted, and the answer
    // arrives from the main queue as the system's would.
    KestroNotificationsV2Helper::shared().fAuthorization = kAuthorized;
    RegisterForRemoteNotifications(*holder);
    return 0;
}

// Hashes a fixed label, the machine identifier and the bundle ID with SHA-256 and writes the 32
// bytes as 64 hex digits. The same machine and bundle ID give the same token in each run.
std::string NotificationsV2Plugin::DeriveDeviceToken(lua_State* L) {
    std::string bundle;
    lua_getglobal(L, "system");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "getInfo");
        if (lua_isfunction(L, -1)) {
            lua_pushstring(L, "bundleID");
            // The result or the error message takes the function's place, one slot either way, so
            // the same pop fits success, failure and a getInfo that is no function. After a
            // failure the token is derived without the bundle ID.
            if (0 == lua_pcall(L, 1, 1, 0) && lua_type(L, -1) == LUA_TSTRING) {
                bundle = lua_tostring(L, -1);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    const std::string text = "push token\n" + Vun::IPhoneDeviceInfo::ReadMachineIdentifier() + "\n" + bundle;
    Vun::AppleCrypto crypto;
    uint8_t digest[32] = {};
    if (crypto.GetDigestLength(Vun::MCrypto::kSHA256Algorithm) != sizeof(digest)) {
        return std::string();
    }
    crypto.CalculateDigest(Vun::MCrypto::kSHA256Algorithm,
                           Vun::MCrypto::Data{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, digest);
    std::string token;
    char hex[3];
    for (uint8_t byte : digest) {
        // Zero padded to two digits, so 10 becomes 0a; the third char of the buffer holds the
        // terminator.
        std::snprintf(hex, sizeof(hex), "%02lx", static_cast<unsigned long>(byte));
        token += hex;
    }
    return token;
}

// Posts the answer instead of sending it here, so the script's call does not run its own
// listeners. With no run loop nothing is posted and the stored token stays as it was.
void NotificationsV2Plugin::RegisterForRemoteNotifications(NotificationsHolder& holder) {
    if (!holder.fRunLoop) {
        return;
    }
    LifeToken::Weak life = holder.fLife.GetWeak();
    NotificationsHolder* target = &holder;
    holder.fRunLoop->Post([life, target] {
        // The life test must come first: the holder may be gone by now, and reading target->L
        // would touch freed memory.
        if (!LifeToken::Alive(life) || !target->L) {
            return;
        }
        KestroLog("UNUserNotificationCenter permissions granted\n");
        lua_State* L = target->L;
        const std::string token = DeriveDeviceToken(L);
        bool useFCM = false;
        {
            KestroNotificationsV2Helper& helper = KestroNotificationsV2Helper::shared();
            // Released before the event is sent, because a listener may call getDeviceToken, which
            // takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(helper.fMutex);
            if (!token.empty()) {
                helper.APNsToken = token;
            }
            useFCM = helper.fUseFCM;
        }
        if (useFCM) {
            return;
        }
        KestroLuaNewEvent(L, kEvent);
        lua_pushstring(L, "remoteRegistration");
        lua_setfield(L, -2, "type");
        lua_pushstring(L, "active");
        lua_setfield(L, -2, "applicationState");
        if (token.empty()) {
            lua_pushstring(L, "This machine has no identifier to derive a device token from.");
            lua_setfield(L, -2, "error");
        } else {
            lua_pushstring(L, token.c_str());
            lua_setfield(L, -2, "token");
        }
        PluginEvents::SendToRuntime(L);
    });
}

// --- scheduleNotification ----------------------------------------------------

namespace {

// Accepts strings and not numbers, so title = 5 counts as absent. The text is copied before the
// pop, after which Lua may free it.
std::string StringField(lua_State* L, int table, const char* key, bool& has) {
    lua_getfield(L, table, key);
    std::string value;
    has = lua_type(L, -1) == LUA_TSTRING;
    if (has) {
        value = lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    return value;
}

// Leaves value untouched when the field is not a number, so callers preload the default and may
// ignore the result, as with hour, min, sec and badge.
bool IntegerField(lua_State* L, int table, const char* key, int& value) {
    lua_getfield(L, table, key);
    const bool isNumber = lua_type(L, -1) == LUA_TNUMBER;
    if (isNumber) {
        value = static_cast<int>(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);
    return isNumber;
}

} // namespace

// Builds the notification, lists it, times its delivery and returns a handle for
// cancelNotification. Scheduling also grants authorisation, with no registration needed first.
int NotificationsV2Plugin::scheduleNotification(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.scheduleNotification(time [,options])";
    const int count = lua_gettop(L);
    if (count != 1 && count != 2) {
        logMsg(L, *holder, "Expected 1 or 2 arguments, got %d", count);
        return 0;
    }

    auto notification = std::make_shared<LocalNotification>();
    const double now = static_cast<double>(std::time(nullptr));
    if (lua_type(L, 1) == LUA_TNUMBER) {
        // now is in whole seconds and is subtracted again below: 5 given at 1000 makes a fire date
        // of 1005 and a delay of 5.
        notification->fFireDate = now + lua_tonumber(L, 1);
    } else if (lua_istable(L, 1)) {
        // Today's date where the machine is; the time of day given is UTC.
        const std::time_t clock = static_cast<std::time_t>(now);
        std::tm local{};
        localtime_r(&clock, &local);
        std::tm date{};
        int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
        int value = 0;
        if (IntegerField(L, 1, "year", value)) {
            year = value;
        }
        // Month 13 is ignored and the current month kept, whereas the day is not checked: timegm
        // carries 32 January over to 1 February.
        if (IntegerField(L, 1, "month", value) && value >= 1 && value <= 12) {
            month = value;
        }
        if (IntegerField(L, 1, "day", value)) {
            day = value;
        }
        // tm counts years from 1900 and months from 0, so 2025 and 3 become 125 and 2. Times not
        // given stay 0: { hour = 9 } means 09:00:00 UTC.
        date.tm_year = year - 1900;
        date.tm_mon = month - 1;
        date.tm_mday = day;
        IntegerField(L, 1, "hour", date.tm_hour);
        IntegerField(L, 1, "min", date.tm_min);
        IntegerField(L, 1, "sec", date.tm_sec);
        notification->fFireDate = static_cast<double>(timegm(&date));
    } else {
        luaL_typerror(L, 1, "number or table");
        return 0;
    }

    if (lua_istable(L, 2)) {
        lua_getfield(L, 2, "alert");
        if (lua_type(L, -1) == LUA_TSTRING) {
            notification->fBody = lua_tostring(L, -1);
            notification->fHasBody = true;
        } else if (lua_istable(L, -1)) {
            const int alert = lua_gettop(L);
            notification->fTitle = StringField(L, alert, "title", notification->fHasTitle);
            notification->fBody = StringField(L, alert, "body", notification->fHasBody);
            notification->fAction = StringField(L, alert, "action", notification->fHasAction);
            notification->fLaunchImage = StringField(L, alert, "launchImage", notification->fHasLaunchImage);
        }
        lua_pop(L, 1);
        IntegerField(L, 2, "badge", notification->fBadge);
        notification->fSound = StringField(L, 2, "sound", notification->fHasSound);
        lua_getfield(L, 2, "custom");
        if (lua_istable(L, -1)) {
            notification->fUserInfo = KestroLuaCreateDictionary(L, lua_gettop(L));
        }
        lua_pop(L, 1);
    }

    KestroNotificationsV2Helper::shared().fAuthorization = kAuthorized;
    // This reference keeps the notification alive when the script drops its handle, as the request
    // below has just a weak one.
    holder->fScheduled.push_back(notification);
    if (holder->fRunLoop) {
        const double delay = notification->fFireDate - now;
        LifeToken::Weak life = holder->fLife.GetWeak();
        std::weak_ptr<LocalNotification> weak = notification;
        // The notification's address is the key that Cancel uses. A fire date in the past gives a
        // delay of 0 rather than a negative one. The callback does nothing if the notification or
        // the library has gone.
        holder->fRunLoop->PerformAfterDelay(notification.get(), delay > 0.0 ? delay : 0.0, [holder, life, weak] {
            auto due = weak.lock();
            if (due && LifeToken::Alive(life)) {
                Deliver(*holder, due);
            }
        });
    }

    KestroLuaPushUserdata(L, new std::shared_ptr<LocalNotification>(notification), kNotificationMetatable);
    KestroLog("we have a notification\n");
    return 1;
}

// --- cancelNotification, getDeviceToken, subscribe -------------------------

int NotificationsV2Plugin::cancelNotification(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.cancelNotification( time [, options ])";
    const int count = lua_gettop(L);
    if (count > 1) {
        logMsg(L, *holder, "Expected 0 or 1 argument, got %d", count);
        return 0;
    }
    if (count == 0) {
        holder->CancelAll();
        if (holder->fApplication) {
            holder->fApplication->SetIconBadgeNumber(0);
        }
        return 0;
    }
    if (lua_isuserdata(L, 1) || lua_isnil(L, 1)) {
        auto* cell = static_cast<std::shared_ptr<LocalNotification>*>(KestroLuaCheckUserdata(L, 1, kNotificationMetatable));
        if (cell && *cell) {
            holder->Cancel(cell->get());
        } else {
            holder->CancelAll();
            if (holder->fApplication) {
                holder->fApplication->SetIconBadgeNumber(0);
            }
        }
    }
    return 0;
}

// Answers "unknown" until the posted registration has stored a token. The string is pushed under
// the lock, so the token cannot change while Lua copies it.
int NotificationsV2Plugin::getDeviceToken(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.getDeviceToken()";
    if (lua_gettop(L) > 0) {
        logMsg(L, *holder, "Expected no arguments, got %d", lua_gettop(L));
        return 0;
    }
    KestroNotificationsV2Helper& helper = KestroNotificationsV2Helper::shared();
    std::lock_guard<std::mutex> lock(helper.fMutex);
    lua_pushstring(L, !helper.fUseFCM && !helper.APNsToken.empty() ? helper.APNsToken.c_str() : "unknown");
    return 1;
}

// Checks the argument and then logs that topics need the Firebase plugin; no topic is stored and
// nothing is returned to Lua.
int NotificationsV2Plugin::subscribe(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.subscribe( topic )";
    if (lua_gettop(L) != 1) {
        logMsg(L, *holder, "Expected 1 argument, got %d", lua_gettop(L));
    } else if (lua_type(L, 1) != LUA_TSTRING) {
        logMsg(L, *holder, "options.topic (string) expected, got %s", luaL_typename(L, 1));
    } else {
        logMsg(L, *holder, "notification.subscribe only work in Firebase plugin");
    }
    return 0;
}

// Follows the same path as subscribe: each outcome is a log line.
int NotificationsV2Plugin::unsubscribe(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.unsubscribe( topic )";
    if (lua_gettop(L) != 1) {
        logMsg(L, *holder, "Expected 1 argument, got %d", lua_gettop(L));
    } else if (lua_type(L, 1) != LUA_TSTRING) {
        logMsg(L, *holder, "options.topic (string) expected, got %s", luaL_typename(L, 1));
    } else {
        logMsg(L, *holder, "notifications.unsubscribe only work in Firebase plugin");
    }
    return 0;
}

// The centre answers on a thread of its own; the main thread waits for the
// answer at most a short while and reads no answer as "not enabled".
int NotificationsV2Plugin::areNotificationsEnabled(lua_State* L) {
    NotificationsHolder* holder = ToLibrary(L);
    holder->fUsage = "notifications.areNotificationsEnabled()";
    // Shared with the thread, so an answer that comes after the time limit still writes to a live
    // promise.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> enabled = answer->get_future();
    std::thread([answer] {
        // Nothing thrown may leave the thread; the caller then reads no answer.
        try {
            answer->set_value(KestroNotificationsV2Helper::shared().fAuthorization.load() == kAuthorized);
        } catch (...) {
        }
    }).detach();
    const bool ready = enabled.wait_for(kSettingsTimeLimit) == std::future_status::ready;
    // get would block without an answer, so ready is tested first.
    lua_pushboolean(L, ready && enabled.get() ? 1 : 0);
    return 1;
}

} // namespace Kestro

// Lua's require derives this symbol from plugin.notifications.v2: luaopen_ and the module name
// with its dots turned into underscores. extern "C" keeps it unmangled.
extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_notifications_v2(lua_State* L) {
    return Kestro::NotificationsV2Plugin::Open(L);
}
