/*
 * Passes application and runtime messages on to a list of delegates: the host's own, if there is
 * one, followed by those made from the names in the information list. Factories for these names
 * live in a process-wide, locked registry that the constructor consults, so a factory must be
 * registered before the fan-out is built. Notifications go to each delegate that responds to the
 * selector. Where an answer is needed, the other delegates are called first and the host's
 * delegate last, so that its answer decides. Launch arguments are collected from the delegates
 * over the Lua stack.
 */
#include "Vun_KestroAppDelegate.h"

#include "Vun_InterfaceOrientation.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lua.h"
}

#include <cstring>
#include <mutex>

namespace Vun {

// ----------------------------------------------------------------------------
// Registry

namespace {

// A function-local static is built on first use, so registering from another source file's static
// initializer works whatever the initialization order. The factory map below relies on the same
// rule.
std::mutex& RegistryLock() {
    static std::mutex sLock;
    return sLock;
}

std::map<std::string, KestroDelegateRegistry::Factory>& Factories() {
    static std::map<std::string, KestroDelegateRegistry::Factory> sFactories;
    return sFactories;
}

// The messages the fan-out implements itself.
const char* const kOwnSelectors[] = {
    KestroSelector::kWillFinishLaunching, KestroSelector::kDidFinishLaunching,
    KestroSelector::kOpenURLOptions,      KestroSelector::kOpenURLSourceApplication,
    KestroSelector::kSupportedInterfaceOrientations, KestroSelector::kExecute,
};

} // namespace

// Registering a name again replaces its factory; delegates already created are not touched.
void KestroDelegateRegistry::Register(const std::string& name, Factory factory) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    Factories()[name] = std::move(factory);
}

void KestroDelegateRegistry::Unregister(const std::string& name) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    Factories().erase(name);
}

std::unique_ptr<MKestroDelegate> KestroDelegateRegistry::Create(const std::string& name) {
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto it = Factories().find(name);
        if (it == Factories().end()) {
            return nullptr;
        }
        // The factory is copied so that it can run after the lock is released. The mutex is not
        // recursive, so a factory that used the registry while it was held would deadlock.
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

// ----------------------------------------------------------------------------
// Fan-out

KestroAppDelegate::KestroAppDelegate(const NativeValue& info, MKestroDelegate* hostDelegate)
    : fInfo(info), fBrennicDelegate(hostDelegate) {
    // The host's delegate is listed but not put into fOwned, so it must outlive this object.
    if (hostDelegate) {
        fKestroPluginDelegates.push_back(hostDelegate);
    }
    if (const NativeValue::Array* names = info.Find("KestroDelegates") ? info.Find("KestroDelegates")->GetArray()
                                                                         : nullptr) {
        for (const NativeValue& name : *names) {
            if (!name.IsString()) {
                continue;
            }
            // Names without a registered factory are passed over. A name listed twice yields two
            // separate delegates.
            if (std::unique_ptr<MKestroDelegate> delegate = KestroDelegateRegistry::Create(name.GetString())) {
                // The raw pointer is taken before the move empties the unique_ptr; the object
                // itself stays where it is, so the pointer remains valid as long as fOwned holds
                // it.
                fKestroPluginDelegates.push_back(delegate.get());
                fOwned.push_back(std::move(delegate));
            }
        }
    }
}

KestroAppDelegate::~KestroAppDelegate() = default;

bool KestroAppDelegate::HandlesUrl(const NativeValue& info, const char* url) {
    const NativeValue* types = info.Find("CFBundleURLTypes");
    if (!url || !types || !types->IsArray()) {
        return false;
    }
    for (const NativeValue& type : *types->GetArray()) {
        const NativeValue* schemes = type.Find("CFBundleURLSchemes");
        if (!schemes || !schemes->IsArray()) {
            continue;
        }
        for (const NativeValue& scheme : *schemes->GetArray()) {
            if (scheme.IsString() && 0 == std::strncmp(url, scheme.GetString().c_str(), scheme.GetString().size())) {
                return true;
            }
        }
    }
    return false;
}

// Calls run in list order. The skip argument lets a caller leave out the host's delegate and ask
// it separately afterwards for the deciding answer.
void KestroAppDelegate::Perform(const char* selector, const std::function<void(MKestroDelegate&)>& message,
                                const MKestroDelegate* skip) {
    for (MKestroDelegate* delegate : fKestroPluginDelegates) {
        if (delegate != skip && delegate->RespondsTo(selector)) {
            message(*delegate);
        }
    }
}

bool KestroAppDelegate::RespondsTo(const char* selector) const {
    if (!selector) {
        return false;
    }
    // These selectors count as answered even with no delegates at all, because the fan-out
    // supplies its own result for them.
    for (const char* own : kOwnSelectors) {
        if (0 == std::strcmp(own, selector)) {
            return true;
        }
    }
    auto cached = fRespondsToSelectorCache.find(selector);
    if (cached != fRespondsToSelectorCache.end()) {
        return cached->second;
    }
    bool responds = false;
    for (MKestroDelegate* delegate : fKestroPluginDelegates) {
        if (delegate->RespondsTo(selector)) {
            responds = true;
            break;
        }
    }
    // Negative answers are kept too, so the delegates are asked once per selector. An answer that
    // changed later would not be noticed.
    fRespondsToSelectorCache[selector] = responds;
    return responds;
}

bool KestroAppDelegate::WillFinishLaunching(HostApplication&, const NativeValue&) {
    return false;
}

bool KestroAppDelegate::DidFinishLaunching(HostApplication& application, const NativeValue& options) {
    const NativeValue* url = options.Find("UIApplicationLaunchOptionsURLKey");
    // Worked out from the launch options up front; it is the answer only when the host's delegate
    // does not respond. The other delegates' return values are dropped.
    const bool handles = url && url->IsString() && HandlesUrl(fInfo, url->GetString().c_str());
    Perform(KestroSelector::kDidFinishLaunching,
            [&](MKestroDelegate& d) { d.DidFinishLaunching(application, options); }, fBrennicDelegate);
    if (fBrennicDelegate && fBrennicDelegate->RespondsTo(KestroSelector::kDidFinishLaunching)) {
        return fBrennicDelegate->DidFinishLaunching(application, options);
    }
    return handles;
}

bool KestroAppDelegate::OpenURL(HostApplication& application, const char* url, const NativeValue& options) {
    // The presence of "sourceApplication" in the options tells which of the two selectors a
    // delegate must respond to; both end in the same OpenURL call.
    const char* selector = options.Find("sourceApplication") ? KestroSelector::kOpenURLSourceApplication
                                                              : KestroSelector::kOpenURLOptions;
    Perform(selector, [&](MKestroDelegate& d) { d.OpenURL(application, url, options); }, fBrennicDelegate);
    if (fBrennicDelegate && fBrennicDelegate->RespondsTo(selector)) {
        return fBrennicDelegate->OpenURL(application, url, options);
    }
    return false;
}

int KestroAppDelegate::SupportedInterfaceOrientations(HostApplication& application) {
    int mask = InterfaceOrientation::MaskForSupportedNames(fInfo.Find("KestroViewSupportedInterfaceOrientations"));
    // Each responding delegate overwrites the mask rather than adding to it: starting from 30,
    // answers of 8 and then 16 leave 16. The host's delegate, when it responds, overrides them
    // all.
    Perform(KestroSelector::kSupportedInterfaceOrientations,
            [&](MKestroDelegate& d) { mask = d.SupportedInterfaceOrientations(application); }, fBrennicDelegate);
    if (fBrennicDelegate && fBrennicDelegate->RespondsTo(KestroSelector::kSupportedInterfaceOrientations)) {
        return fBrennicDelegate->SupportedInterfaceOrientations(application);
    }
    return mask;
}

// The result is 0 for every command, since the launch arguments go into the runtime's table and
// nothing is left on the Lua stack for the caller.
int KestroAppDelegate::Execute(MKestroRuntime& runtime, const char* command, const NativeValue* param) {
    if (command && 0 == std::strcmp(command, "pushLaunchArgs")) {
        PushLaunchArgs(runtime, param);
    }
    return 0;
}

void KestroAppDelegate::PushLaunchArgs(MKestroRuntime& runtime, const NativeValue* param) {
    lua_State* L = runtime.GetL();
    if (!L) {
        return;
    }
    const NativeValue* options = param ? param->Find("launchOptions") : nullptr;
    for (MKestroDelegate* delegate : fKestroPluginDelegates) {
        if (!delegate->RespondsTo(KestroSelector::kExecute)) {
            continue;
        }
        // Everything a delegate pushes lies above this level, and resetting to it on each pass
        // keeps the stack balanced whether or not the delegate supplied an argument.
        const int top = lua_gettop(L);
        std::string key;
        // A delegate must both report a positive count and really have pushed something; a key
        // that is not a string is ignored.
        if (delegate->Execute(runtime, "pushLaunchArgKey", nullptr) > 0 && lua_gettop(L) > top &&
            lua_type(L, -1) == LUA_TSTRING) {
            // The key is copied before the stack is reset, because Lua may collect the string once
            // it is off the stack.
            key = lua_tostring(L, -1);
            lua_settop(L, top);
            const int valueTop = lua_gettop(L);
            if (delegate->Execute(runtime, "pushLaunchArgValue", options) > 0 && lua_gettop(L) > valueTop &&
                fRuntime) {
                // The value is on top here, and the runtime is expected to push its
                // launch-arguments table above it. The insert moves the table below the value,
                // giving table, value; lua_setfield then stores the value under the key and pops
                // it. The table left over goes with the reset to top.
                fRuntime->PushLaunchArgs(true);
                lua_insert(L, -2);
                lua_setfield(L, -2, key.c_str());
            }
        }
        lua_settop(L, top);
    }
}

// This and the following notifications name no delegate to skip and return nothing, so no answer
// has to be chosen.
void KestroAppDelegate::WillResignActive(HostApplication& application) {
    Perform(KestroSelector::kWillResignActive, [&](MKestroDelegate& d) { d.WillResignActive(application); });
}

void KestroAppDelegate::DidBecomeActive(HostApplication& application) {
    Perform(KestroSelector::kDidBecomeActive, [&](MKestroDelegate& d) { d.DidBecomeActive(application); });
}

void KestroAppDelegate::DidEnterBackground(HostApplication& application) {
    Perform(KestroSelector::kDidEnterBackground, [&](MKestroDelegate& d) { d.DidEnterBackground(application); });
}

void KestroAppDelegate::WillEnterForeground(HostApplication& application) {
    Perform(KestroSelector::kWillEnterForeground, [&](MKestroDelegate& d) { d.WillEnterForeground(application); });
}

void KestroAppDelegate::WillTerminate(HostApplication& application) {
    Perform(KestroSelector::kWillTerminate, [&](MKestroDelegate& d) { d.WillTerminate(application); });
}

void KestroAppDelegate::DidReceiveMemoryWarning(HostApplication& application) {
    Perform(KestroSelector::kDidReceiveMemoryWarning,
            [&](MKestroDelegate& d) { d.DidReceiveMemoryWarning(application); });
}

void KestroAppDelegate::WillLoadMain(MKestroRuntime& runtime) {
    Perform(KestroSelector::kWillLoadMain, [&](MKestroDelegate& d) { d.WillLoadMain(runtime); });
}

void KestroAppDelegate::DidLoadMain(MKestroRuntime& runtime) {
    Perform(KestroSelector::kDidLoadMain, [&](MKestroDelegate& d) { d.DidLoadMain(runtime); });
}

} // namespace Vun
