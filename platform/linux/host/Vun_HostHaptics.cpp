/*
 * Turns an impact into a line in the record and, when a controller is connected, a rumble on the
 * first one listed. Both style lookups treat anything but light and heavy as medium.
 */
#include "Vun_HostHaptics.h"

#include "Vun_HostGameControllers.h"

namespace Vun {

HostRumble RumbleForImpact(HostImpactStyle style) {
    switch (style) {
    case HostImpactStyle::kLight:
        return {0x3000, 0x5000, 30};
    case HostImpactStyle::kHeavy:
        return {0xFFFF, 0xFFFF, 60};
    default:
        return {0x8000, 0xA000, 40};
    }
}

const char* HostImpactStyleName(HostImpactStyle style) {
    switch (style) {
    case HostImpactStyle::kLight:
        return "light";
    case HostImpactStyle::kHeavy:
        return "heavy";
    default:
        return "medium";
    }
}

HostHaptics& HostHaptics::Shared() {
    static HostHaptics* sHaptics = new HostHaptics();
    return *sHaptics;
}

void HostHaptics::Impact(HostImpactStyle style) {
    fImpacts.push_back(std::string("impact ") + HostImpactStyleName(style));
    const std::vector<HostGameController*>& controllers = HostGameControllers::Shared().GetControllers();
    // Rumble's answer is ignored: the impact is already recorded, whether or not the controller
    // has motors.
    if (!controllers.empty()) {
        controllers.front()->Rumble(RumbleForImpact(style));
    }
}

} // namespace Vun
