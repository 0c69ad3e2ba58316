// The application on a host: the application delegate installed as the host
// application's delegate, launched (which builds the window content, starts
// the runtime and runs the first frame) and terminated at the end.
//
//   Vun::KestroApplication application(host, environment);
//   if (application.Launch()) host.Run();
//   application.Terminate();
#pragma once

#include "Vun_AppDelegate.h"
#include "Vun_HostInfo.h"

#include <memory>

namespace Vun {

class KestroApplication {
public:
    KestroApplication(MHost& host, const KestroViewEnvironment& environment,
                      const NativeValue& launchOptions = NativeValue::NewDictionary(),
                      const NativeValue& launchParameters = NativeValue());
    // Terminates when still running.
    ~KestroApplication();

    KestroApplication(const KestroApplication&) = delete;
    KestroApplication& operator=(const KestroApplication&) = delete;

    // True when the game started.
    bool Launch();
    void Terminate();

    AppDelegate& GetAppDelegate() const { return *fAppDelegate; }

    // The information dictionary as a native value (JSON arrays as arrays,
    // objects as dictionaries, booleans apart from numbers).
    static NativeValue InfoToNativeValue(const HostInfoValue& info);

private:
    MHost& fHost;
    std::unique_ptr<AppDelegate> fAppDelegate;
};

} // namespace Vun
