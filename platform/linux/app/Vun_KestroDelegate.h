// What plugins see of the running application and how they take part in its
// life cycle:
// - MKestroRuntime: the window (the host), the root view controller, the Lua
//   state, content-to-point conversion and nested suspend/resume;
// - MKestroDelegate: a plugin's application delegate. Every message is
//   optional: RespondsTo names the ones a delegate implements (by the
//   selector names below), and only those are ever sent to it;
// - KestroDelegateRegistry: delegate factories by name, so that the
//   information property list's "KestroDelegates" can name them.
#pragma once

#include "Vun_NativeValue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace Vun {

class HostApplication;
class HostViewController;
class MHost;

struct KestroPoint {
    double x = 0.0;
    double y = 0.0;
};

class MKestroRuntime {
public:
    virtual ~MKestroRuntime() = default;
    virtual MHost* GetAppWindow() const = 0;
    virtual HostViewController* GetAppViewController() const = 0;
    virtual lua_State* GetL() const = 0;
    virtual KestroPoint KestroPointToUIKitPoint(KestroPoint point) const = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
};

// Selector names of the optional messages.
namespace KestroSelector {
inline constexpr char kWillFinishLaunching[] = "application:willFinishLaunchingWithOptions:";
inline constexpr char kDidFinishLaunching[] = "application:didFinishLaunchingWithOptions:";
inline constexpr char kOpenURLOptions[] = "application:openURL:options:";
inline constexpr char kOpenURLSourceApplication[] = "application:openURL:sourceApplication:annotation:";
inline constexpr char kSupportedInterfaceOrientations[] = "application:supportedInterfaceOrientationsForWindow:";
inline constexpr char kWillResignActive[] = "applicationWillResignActive:";
inline constexpr char kDidBecomeActive[] = "applicationDidBecomeActive:";
inline constexpr char kDidEnterBackground[] = "applicationDidEnterBackground:";
inline constexpr char kWillEnterForeground[] = "applicationWillEnterForeground:";
inline constexpr char kWillTerminate[] = "applicationWillTerminate:";
inline constexpr char kDidReceiveMemoryWarning[] = "applicationDidReceiveMemoryWarning:";
inline constexpr char kWillLoadMain[] = "willLoadMain:";
inline constexpr char kDidLoadMain[] = "didLoadMain:";
inline constexpr char kExecute[] = "execute:command:param:";
} // namespace KestroSelector

class MKestroDelegate {
public:
    virtual ~MKestroDelegate() = default;

    virtual bool RespondsTo(const char* selector) const = 0;

    virtual bool WillFinishLaunching(HostApplication& application, const NativeValue& options) { return false; }
    virtual bool DidFinishLaunching(HostApplication& application, const NativeValue& options) { return false; }
    // Both open-URL forms; options holds the form's further arguments.
    virtual bool OpenURL(HostApplication& application, const char* url, const NativeValue& options) { return false; }
    virtual int SupportedInterfaceOrientations(HostApplication& application) { return 0; }
    virtual void WillResignActive(HostApplication& application) {}
    virtual void DidBecomeActive(HostApplication& application) {}
    virtual void DidEnterBackground(HostApplication& application) {}
    virtual void WillEnterForeground(HostApplication& application) {}
    virtual void WillTerminate(HostApplication& application) {}
    virtual void DidReceiveMemoryWarning(HostApplication& application) {}
    virtual void WillLoadMain(MKestroRuntime& runtime) {}
    virtual void DidLoadMain(MKestroRuntime& runtime) {}
    // "pushLaunchArgKey" pushes a string key; "pushLaunchArgValue" (param:
    // the launch options) pushes its value; each answers > 0 when it pushed.
    virtual int Execute(MKestroRuntime& runtime, const char* command, const NativeValue* param) { return 0; }
};

class KestroDelegateRegistry {
public:
    using Factory = std::function<std::unique_ptr<MKestroDelegate>()>;

    // Replaces an earlier factory of that name.
    static void Register(const std::string& name, Factory factory);
    static void Unregister(const std::string& name);
    // A new delegate; null when no factory has that name.
    static std::unique_ptr<MKestroDelegate> Create(const std::string& name);
};

} // namespace Vun
