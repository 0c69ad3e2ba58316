/*
 * Ties one application delegate to a host for the length of a run. Construction builds the
 * delegate and hands it the launch parameters, Launch installs it before starting the host
 * application, and the destructor ends the run. Being the installed delegate doubles as the sign
 * that the run is this object's: Terminate does nothing otherwise. Apart from that, a recursive
 * conversion turns an information tree into native values.
 */
#include "Vun_KestroApplication.h"

#include "Vun_MHost.h"

namespace Vun {

KestroApplication::KestroApplication(MHost& host, const KestroViewEnvironment& environment,
                                     const NativeValue& launchOptions, const NativeValue& launchParameters)
    : fHost(host), fAppDelegate(std::make_unique<AppDelegate>(host, environment, launchOptions)) {
    fAppDelegate->SetLaunchParameters(launchParameters);
}

KestroApplication::~KestroApplication() {
    Terminate();
    // The host application holds a plain pointer, so it is cleared before the delegate is freed. A
    // delegate installed by someone else stays.
    if (fHost.GetApplication().GetDelegate() == fAppDelegate.get()) {
        fHost.GetApplication().SetDelegate(nullptr);
    }
    fAppDelegate.reset();
}

bool KestroApplication::Launch() {
    HostApplication& application = fHost.GetApplication();
    application.SetDelegate(fAppDelegate.get());
    // The run result is read only once the host launch succeeded.
    return application.Launch() && fAppDelegate->GetRunResult() == 0;
}

void KestroApplication::Terminate() {
    HostApplication& application = fHost.GetApplication();
    if (application.GetDelegate() == fAppDelegate.get()) {
        application.Terminate();
    }
}

NativeValue KestroApplication::InfoToNativeValue(const HostInfoValue& info) {
    switch (info.GetKind()) {
        case HostInfoValue::kBoolean:
            return NativeValue::Bool(info.GetBoolean());
        case HostInfoValue::kNumber:
            return NativeValue::Number(info.GetNumber());
        case HostInfoValue::kString:
            return NativeValue::String(info.GetString());
        case HostInfoValue::kArray: {
            NativeValue array = NativeValue::NewArray();
            for (const HostInfoValue& element : info.GetArray()) {
                array.Append(InfoToNativeValue(element));
            }
            return array;
        }
        case HostInfoValue::kDictionary: {
            NativeValue dictionary = NativeValue::NewDictionary();
            for (const auto& [key, value] : info.GetDictionary()) {
                dictionary.Set(key.c_str(), InfoToNativeValue(value));
            }
            return dictionary;
        }
        default:
            return NativeValue();
    }
}

} // namespace Vun
