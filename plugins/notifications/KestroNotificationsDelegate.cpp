// The notifications plugin's application delegate: it gives the main chunk's
// launch arguments the notification that launched the application (key
// "notification", the event table of a local or a remote notification).
// Named "KestroNotificationsDelegate" in the game's "KestroDelegates".

#include "KestroNotificationsEvents.h"

#include "KestroLibrary.h"
#include "Vun_KestroDelegate.h"

extern "C" {
#include "lua.h"
}

#include <cstring>
#include <memory>

namespace Kestro {

namespace {

const char kLocalNotificationKey[] = "UIApplicationLaunchOptionsLocalNotificationKey";
const char kRemoteNotificationKey[] = "UIApplicationLaunchOptionsRemoteNotificationKey";

class KestroNotificationsDelegate : public Vun::MKestroDelegate {
public:
    // The host can ask by selector name which calls this delegate answers. The match is on the
    // text with strcmp, so a different pointer to the same name still matches, and a name outside
    // these three gives false.
    bool RespondsTo(const char* selector) const override {
        return 0 == std::strcmp(selector, Vun::KestroSelector::kExecute) ||
               0 == std::strcmp(selector, Vun::KestroSelector::kDidLoadMain) ||
               0 == std::strcmp(selector, Vun::KestroSelector::kWillLoadMain);
    }

    void DidLoadMain(Vun::MKestroRuntime&) override { KestroLog("%s: %s\n", "plugin.notifications.v2", "1.0.1"); }

    // The return value is the number of values left on the Lua stack: 1 after a push, 0 when there
    // is nothing to give.
    int Execute(Vun::MKestroRuntime& runtime, const char* command, const Vun::NativeValue* param) override {
        lua_State* L = runtime.GetL();
        if (!L || !command) {
            return 0;
        }
        // The key is answered before param is looked at, so it is given even when no notification
        // follows; the value command then returns 0.
        if (0 == std::strcmp(command, "pushLaunchArgKey")) {
            lua_pushstring(L, "notification");
            return 1;
        }
        if (0 != std::strcmp(command, "pushLaunchArgValue") || !param) {
            return 0;
        }
        // Local comes first: with dictionaries under both keys only the local event is pushed. An
        // entry that is not a dictionary falls through to the remote check.
        if (const Vun::NativeValue* local = param->Find(kLocalNotificationKey)) {
            if (local->IsDictionary()) {
                PushLocalNotificationEvent(L, *local, "inactive");
                return 1;
            }
        }
        if (const Vun::NativeValue* remote = param->Find(kRemoteNotificationKey)) {
            if (remote->IsDictionary()) {
                PushRemoteNotificationEvent(L, *remote, "inactive");
                return 1;
            }
        }
        return 0;
    }
};

// The constructor of the global below registers the factory during static initialization, without
// a call from elsewhere. The factory makes a new delegate each time it runs.
struct Registrar {
    Registrar() {
        Vun::KestroDelegateRegistry::Register("KestroNotificationsDelegate",
                                              [] { return std::make_unique<KestroNotificationsDelegate>(); });
    }
} gRegistrar;

} // namespace

} // namespace Kestro
