// The runtime delegates of the runtime host:
// - KestroViewRuntimeDelegate, every KestroView's default: fills in
//   application.metadata.appId after the configuration ran;
// - AppDelegateRuntimeDelegate, installed by the application: also preloads
//   the socket, mime, ltn12 and lfs modules, and tells the plugin delegates
//   (through the fan-out it owns) when the main chunk runs.
#pragma once

#include "Vun_MRuntimeDelegate.h"

#include <memory>
#include <string>

namespace Vun {

class AppDelegate;
class KestroAppDelegate;
class KestroView;
class MKestroDelegate;
class MKestroRuntime;
class NativeValue;

class KestroViewRuntimeDelegate : public MRuntimeDelegate {
public:
    explicit KestroViewRuntimeDelegate(KestroView& view) : fOwner(view) {}
    ~KestroViewRuntimeDelegate() override = default;

    void DidInitLuaLibraries(Runtime& runtime) override;
    bool ShouldStart(Runtime& runtime) override { return true; }
    // Makes `application.metadata.appId` the bundle identifier unless it is
    // a string already; the stack is left as it was.
    void DidLoadConfig(Runtime& runtime, lua_State* L) override;

    virtual MKestroRuntime* GetPluginContext() const;

    static void SetApplicationId(lua_State* L, const std::string& bundleIdentifier);

protected:
    KestroView& fOwner;
};

class AppDelegateRuntimeDelegate : public KestroViewRuntimeDelegate {
public:
    // The fan-out is made here from the information property list (host
    // delegate first when given, not owned).
    AppDelegateRuntimeDelegate(KestroView& view, AppDelegate& appDelegate, const NativeValue& info,
                               MKestroDelegate* hostDelegate);
    ~AppDelegateRuntimeDelegate() override;

    void DidInitLuaLibraries(Runtime& runtime) override;
    void WillLoadMain(Runtime& runtime) override;
    void DidLoadMain(Runtime& runtime) override;

    KestroAppDelegate& GetKestroAppDelegate() const { return *fKestroAppDelegate; }

    // Sets the package.preload openers of the networking and file-system
    // modules.
    static void PreloadModules(lua_State* L);

private:
    AppDelegate& fAppDelegate;
    std::unique_ptr<KestroAppDelegate> fKestroAppDelegate;
};

} // namespace Vun
