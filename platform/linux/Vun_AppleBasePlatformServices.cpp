// The base platform's own services: host reachability and HTTP requests.
#include "Vun_AppleBasePlatform.h"

#include "Vun_AppleHostReachability.h"
#include "Vun_MHost.h"

namespace Vun {

PlatformHostReachability* AppleBasePlatform::CreateHostReachability(const LuaStateHandle& handle, int,
                                                                    const char* address) const {
    MHost* host = GetServiceHost();
    return new AppleHostReachability(handle, address, host != nullptr ? &host->GetRunLoop() : nullptr,
                                     host != nullptr ? &host->GetNotificationCenter() : nullptr);
}

} // namespace Vun
