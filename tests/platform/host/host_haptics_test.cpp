// Impact haptics on a desktop: each style's rumble, the record every impact
// leaves, and the oldest connected controller rumbling (none connected:
// only the record).

#include "KestroTapticEngine.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostHaptics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Vun::HostHaptics;
using Vun::HostImpactStyle;
using Vun::HostRumble;

// One test checks the table that maps a style to motor strengths and a duration, and the others
// follow an impact from its generator to the shared record and to a controller. The record belongs
// to a singleton, so it outlives a host and is emptied when a new headless host is made.
// Controllers are scripted and keep the rumbles they were sent.
TEST(HostHaptics, EachStyleGivesAShortPulseOfItsStrength) {
    struct Case {
        HostImpactStyle style;
        const char* name;
        uint16_t low;
        uint16_t high;
        uint32_t milliseconds;
    };
    const Case cases[] = {
        {HostImpactStyle::kLight, "light", 0x3000, 0x5000, 30},
        {HostImpactStyle::kMedium, "medium", 0x8000, 0xA000, 40},
        {HostImpactStyle::kHeavy, "heavy", 0xFFFF, 0xFFFF, 60},
    };
    for (const Case& c : cases) {
        const HostRumble rumble = Vun::RumbleForImpact(c.style);
        // The name checked here is the word that appears after "impact " in the record.
        EXPECT_STREQ(c.name, Vun::HostImpactStyleName(c.style));
        EXPECT_EQ(c.low, rumble.fLowFrequency) << c.name;
        EXPECT_EQ(c.high, rumble.fHighFrequency) << c.name;
        EXPECT_EQ(c.milliseconds, rumble.fMilliseconds) << c.name;
    }
}

TEST(HostHaptics, TheHeadlessHostRecordsImpactsAndTheOldestControllerRumbles) {
    Vun::HeadlessHost host;
    // No controller: the record only.
    Kestro::ImpactGenerator(Kestro::ImpactStyle::kLight).ImpactOccurred();
    // The references stay in use after a second controller is connected, so connecting one must
    // not move the earlier one.
    Vun::ScriptedGameController& first = host.ConnectController("first");
    Vun::ScriptedGameController& second = host.ConnectController("second");
    Kestro::ImpactGenerator(Kestro::ImpactStyle::kHeavy).ImpactOccurred();
    Kestro::ImpactGenerator(Kestro::ImpactStyle::kMedium).ImpactOccurred();

    const std::vector<std::string> expected = {"impact light", "impact heavy", "impact medium"};
    EXPECT_EQ(expected, HostHaptics::Shared().GetImpacts());
    // The light impact came before any controller, so the first one holds two rumbles: heavy at
    // index 0 and medium, 40 ms long, at index 1.
    ASSERT_EQ(2u, first.GetRumbles().size());
    EXPECT_EQ(0xFFFF, first.GetRumbles()[0].fLowFrequency);
    EXPECT_EQ(40u, first.GetRumbles()[1].fMilliseconds);
    EXPECT_TRUE(second.GetRumbles().empty());
}

TEST(HostHaptics, ANewHeadlessHostStartsWithAnEmptyRecord) {
    // This leaves an entry in the shared record, so the empty list below can only come from making
    // the host.
    HostHaptics::Shared().Impact(HostImpactStyle::kMedium);
    Vun::HeadlessHost host;
    EXPECT_TRUE(HostHaptics::Shared().GetImpacts().empty());
}

} // namespace
