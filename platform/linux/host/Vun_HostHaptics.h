// Impact haptics as a desktop plays them. A desktop has no vibration motor:
// every impact is recorded (tests and headless runs read the record) and,
// when a game controller is connected, the oldest one gives a short rumble
// whose strength follows the impact's style. With no controller the record
// is all. Process-wide, main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vun {

enum class HostImpactStyle { kLight = 0, kMedium = 1, kHeavy = 2 };

// One rumble of a controller: the strengths of its low- and high-frequency
// motors (0 ... 0xFFFF) for that many milliseconds.
struct HostRumble {
    uint16_t fLowFrequency = 0;
    uint16_t fHighFrequency = 0;
    uint32_t fMilliseconds = 0;
};

// The pulse an impact of that style gives.
HostRumble RumbleForImpact(HostImpactStyle style);
// "light", "medium" or "heavy".
const char* HostImpactStyleName(HostImpactStyle style);

class HostHaptics {
public:
    static HostHaptics& Shared();

    // Records "impact <style>" and rumbles the oldest connected controller.
    void Impact(HostImpactStyle style);
    // What was played, oldest first ("impact medium" ...).
    const std::vector<std::string>& GetImpacts() const { return fImpacts; }

    void Reset() { fImpacts.clear(); }

private:
    std::vector<std::string> fImpacts;
};

} // namespace Vun
