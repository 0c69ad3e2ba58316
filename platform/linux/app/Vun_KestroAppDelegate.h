// The fan-out of application-delegate messages to the plugin delegates: the
// host's own delegate (when there is one) first, then one new delegate for
// each name in the information property list's "KestroDelegates" that the
// registry knows, in that order.
#pragma once

#include "Vun_KestroDelegate.h"

#include <map>

namespace Vun {

class Runtime;

class KestroAppDelegate : public MKestroDelegate {
public:
    // info: the information property list (a dictionary). The host delegate
    // is not owned.
    KestroAppDelegate(const NativeValue& info, MKestroDelegate* hostDelegate);
    ~KestroAppDelegate() override;

    // Whether the URL starts with one of the application's schemes
    // ("CFBundleURLSchemes" of each dictionary of "CFBundleURLTypes").
    static bool HandlesUrl(const NativeValue& info, const char* url);

    // Sends the message to every delegate that responds, except skip, in
    // order.
    void Perform(const char* selector, const std::function<void(MKestroDelegate&)>& message,
                 const MKestroDelegate* skip = nullptr);

    bool RespondsTo(const char* selector) const override;

    bool WillFinishLaunching(HostApplication& application, const NativeValue& options) override;
    bool DidFinishLaunching(HostApplication& application, const NativeValue& options) override;
    bool OpenURL(HostApplication& application, const char* url, const NativeValue& options) override;
    int SupportedInterfaceOrientations(HostApplication& application) override;
    // "pushLaunchArgs" (param: {"KestroView", "launchOptions"}) gathers
    // each plugin's launch argument; every command answers 0.
    int Execute(MKestroRuntime& runtime, const char* command, const NativeValue* param) override;
    // Forwarded to every delegate that responds, the host's included.
    void WillResignActive(HostApplication& application) override;
    void DidBecomeActive(HostApplication& application) override;
    void DidEnterBackground(HostApplication& application) override;
    void WillEnterForeground(HostApplication& application) override;
    void WillTerminate(HostApplication& application) override;
    void DidReceiveMemoryWarning(HostApplication& application) override;
    void WillLoadMain(MKestroRuntime& runtime) override;
    void DidLoadMain(MKestroRuntime& runtime) override;

    const std::vector<MKestroDelegate*>& GetPluginDelegates() const { return fKestroPluginDelegates; }
    MKestroDelegate* GetBrennicDelegate() const { return fBrennicDelegate; }

    // The runtime whose launch-arguments table "pushLaunchArgs" fills.
    void SetRuntime(Runtime* runtime) { fRuntime = runtime; }

private:
    void PushLaunchArgs(MKestroRuntime& runtime, const NativeValue* param);

    NativeValue fInfo;
    std::vector<MKestroDelegate*> fKestroPluginDelegates;
    std::vector<std::unique_ptr<MKestroDelegate>> fOwned;
    MKestroDelegate* fBrennicDelegate;
    mutable std::map<std::string, bool> fRespondsToSelectorCache;
    Runtime* fRuntime = nullptr;
};

} // namespace Vun
