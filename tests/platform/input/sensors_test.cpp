// The sensors below the events: the accelerometer's gravity filter and shake
// detection, the once-per-frame gyroscope poll, and the process-wide owner
// that starts a sensor with its first observer, stops it with its last and
// hands news round. The whole path from the host into a game is the game
// tests/games/sensors.

#include "Vun_AppDelegate.h"
#include "Vun_HostSensors.h"
#include "Vun_KestroSensors.h"
#include "Vun_KestroSystemResourceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vun::AppDelegate;
using Vun::AccelerometerFilter;
using Vun::GyroscopePoller;
using Vun::HostLocationManager;
using Vun::HostMotionManager;
using Vun::KestroSystemResourceManager;
using Vun::NativeValue;

// Feeds (x, y, z) at time t; answers whether an event came.
bool Feed(AccelerometerFilter& filter, double x, double y, double z, double t, AccelerometerFilter::Result& out)
{
    const double raw[3] = {x, y, z};
    return filter.Process(raw, t, t, out);
}

TEST(AccelerometerFilter, AtRestGravityConvergesAndTheFirstSampleOnlyRecords)
{
    AccelerometerFilter filter;
    AccelerometerFilter::Result result{};
    // The first sample has no earlier time to measure from, so it gives no event, but it already
    // counts towards gravity. That is why the loop starts at n = 2.
    EXPECT_FALSE(Feed(filter, 0, 0, -1, 1.0, result));
    for (int n = 2; n <= 30; ++n)
    {
        ASSERT_TRUE(Feed(filter, 0, 0, -1, n * 0.1 + 0.9, result)) << n;
        // Gravity starts at 0 and each sample moves it a tenth of the way to the raw value: -0.1
        // after the first, -0.19 after the second, and so on towards -1.
        EXPECT_NEAR(-(1.0 - std::pow(0.9, n)), result.fGravity[2], 1e-12) << n;
        // The instant part is the raw value less the gravity just updated: for n = 2, -1 + 0.19 =
        // -0.81.
        EXPECT_NEAR(-std::pow(0.9, n), result.fInstant[2], 1e-12) << n;
        EXPECT_DOUBLE_EQ(-1.0, result.fRaw[2]);
        EXPECT_NEAR(0.1, result.fDeltaTime, 1e-9);
        EXPECT_FALSE(result.fIsShake);
    }

    // Switched off and on: the next sample records again, gravity stays.
    filter.ClearTimeStamp();
    EXPECT_FALSE(Feed(filter, 0, 0, -1, 10.0, result));
    ASSERT_TRUE(Feed(filter, 0, 0, -1, 10.5, result));
    // The exponent is 32 because the 30 samples before the switch still count, and so do both
    // after it, including the one at 10.0 that gave no event. The interval is measured from 10.0,
    // not from the last sample before the switch.
    EXPECT_NEAR(-(1.0 - std::pow(0.9, 32)), result.fGravity[2], 1e-12);
    EXPECT_DOUBLE_EQ(0.5, result.fDeltaTime);
}

// A jolt along x from rest: the instant part is 0.9 of it.
struct ShakeCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores; hence 0_4s for 0.4 s.
    const char* name;
    // The test divides this by 0.9 to get the raw jolt: 2.0001 is fed as about 2.2223, of which
    // gravity takes a tenth.
    double instant;          // g, of the first jolt
    double secondJoltAfter;  // seconds; 0: no second jolt
    int shakes;
};

class Shakes : public ::testing::TestWithParam<ShakeCase> {};

TEST_P(Shakes, CountAsTheThresholdAndHalfSecondSay)
{
    const ShakeCase& c = GetParam();
    AccelerometerFilter filter;
    AccelerometerFilter::Result result{};
    // Records the time with no acceleration, so gravity is still 0 when the jolt comes and the 0.9
    // share holds exactly.
    Feed(filter, 0, 0, 0, 0.01, result);
    int shakes = 0;
    // The clock may start near 0: the first shake still counts.
    ASSERT_TRUE(Feed(filter, c.instant / 0.9, 0, 0, 0.02, result));
    shakes += result.fIsShake;
    if (c.secondJoltAfter > 0)
    {
        // A quiet sample between the jolts. After a first jolt of 3.0 its instant part is only
        // about -0.3, and its result is not counted.
        Feed(filter, 0, 0, 0, 0.02 + c.secondJoltAfter / 2, result);
        // With gravity at about -0.13 by then, the instant part is about -3.87. That is well past
        // 2 g, so only the time since the first shake decides whether this one counts.
        ASSERT_TRUE(Feed(filter, -4.0, 0, 0, 0.02 + c.secondJoltAfter, result));
        shakes += result.fIsShake;
    }
    EXPECT_EQ(c.shakes, shakes);
}

// The first pair of cases brackets the 2 g threshold, the second pair the half second that must
// pass between shakes.
INSTANTIATE_TEST_SUITE_P(Accelerometer, Shakes,
                         ::testing::Values(ShakeCase{"JustUnder2g", 1.999, 0, 0}, ShakeCase{"Just2g", 2.0001, 0, 1},
                                           ShakeCase{"TwoJolts0_4sApart", 3.0, 0.4, 1},
                                           ShakeCase{"TwoJolts0_6sApart", 3.0, 0.6, 2}),
                         [](const ::testing::TestParamInfo<ShakeCase>& info) { return std::string(info.param.name); });

TEST(GyroscopePoller, PollsOnEveryThirdOrFourthFrameWithSensorDeltas)
{
    GyroscopePoller poller;
    double delta = 0.0;
    // Off: nothing.
    EXPECT_FALSE(poller.Poll(1000, 0.05, {1, 2, 3, 5.0}, delta));

    // The first poll falls due 50 ms after this time. At 16.7 ms a frame that is frame 3, at 1050.
    poller.Start(1000);
    std::vector<int> eventFrames;
    std::vector<double> deltas;
    for (int frame = 1; frame <= 40; ++frame)
    {
        const uint64_t now = 1000 + static_cast<uint64_t>(frame * 16.7);
        // The sensor reads at 100 Hz: its latest reading is from the last
        // whole 10 ms.
        const double stamp = 7.0 + static_cast<double>(now / 10) / 100.0;
        if (poller.Poll(now, 0.05, {0.1, 0.2, 0.3, stamp}, delta))
        {
            eventFrames.push_back(frame);
            deltas.push_back(delta);
        }
    }
    // Nine is the fewest events that the allowed gaps permit: starting at frame 6 with four frames
    // between them, the ninth comes at frame 38 of 40.
    ASSERT_GE(eventFrames.size(), 9u);
    for (size_t i = 1; i < eventFrames.size(); ++i)
    {
        const int gap = eventFrames[i] - eventFrames[i - 1];
        EXPECT_TRUE(gap == 3 || gap == 4) << "frames " << eventFrames[i - 1] << " and " << eventFrames[i];
        // The delta comes from the sensor's stamps, not from the frame clock, so it may be off by
        // one 0.01 s step; the extra 0.0001 leaves room for rounding.
        EXPECT_NEAR(0.05, deltas[i], 0.0101);
    }
    EXPECT_EQ(6, eventFrames[0]) << "the poll at frame 3 only records";

    // Stop, then Start again: the first poll records anew.
    poller.Stop();
    EXPECT_FALSE(poller.Poll(5000, 0.05, {0, 0, 0, 20.0}, delta));
    poller.Start(5000);
    // The poll is due, 50 ms after Start, but it only records stamp 21.0. The next one gives 21.5
    // - 21.0 = 0.5, with nothing carried over from before Stop.
    EXPECT_FALSE(poller.Poll(5050, 0.05, {0, 0, 0, 21.0}, delta));
    EXPECT_TRUE(poller.Poll(5100, 0.05, {0, 0, 0, 21.5}, delta));
    EXPECT_DOUBLE_EQ(0.5, delta);
    // No new reading since: no event with a zero interval.
    EXPECT_FALSE(poller.Poll(5150, 0.05, {0, 0, 0, 21.5}, delta));
}

// Records what the manager tells it.
class RecordingObserver : public Vun::MKestroSensorObserver {
public:
    explicit RecordingObserver(std::vector<std::string>& log, std::string name) : fLog(log), fName(std::move(name)) {}
    bool RespondsToPolling() const override { return true; }
    void StartPolling() override { fLog.push_back(fName + " start"); }
    void StopPolling() override { fLog.push_back(fName + " stop"); }
    void DidUpdateLocation(const Vun::HostLocation& location, const Vun::HostLocation&) override
    {
        // The cast to int keeps the entries short: latitude 12.0 is logged as 12, not 12.000000.
        fLog.push_back(fName + " location " + std::to_string(static_cast<int>(location.fLatitude)));
        if (fOnLocation)
        {
            // Moved into a local first, so the function being run stays alive even if it sets
            // fOnLocation anew.
            auto then = std::move(fOnLocation);
            then();
        }
    }
    void DidFailWithError(int code, const std::string& description) override
    {
        fLog.push_back(fName + " error " + std::to_string(code) + " " + description);
    }
    void DidUpdateHeading(const Vun::HostHeading& heading) override
    {
        fLog.push_back(fName + " heading " + std::to_string(static_cast<int>(heading.fTrueHeading)));
    }
    void DidOrientationChange() override { fLog.push_back(fName + " orientation"); }

    std::function<void()> fOnLocation;

private:
    std::vector<std::string>& fLog;
    std::string fName;
};

// The manager and the host's sensors are singletons that outlive each test, so the sensors are
// reset on both sides of it.
class ResourceManager : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override
    {
        // Observers go before the sensors are reset. One left behind in the manager would still
        // point to this fixture's log after the fixture is gone.
        fManager.RemoveObservers();
        ResetAll();
    }
    static void ResetAll()
    {
        HostMotionManager::Shared().Reset();
        HostLocationManager::Shared().Reset();
        Vun::HostDeviceOrientation::Shared().Reset();
    }
    std::shared_ptr<RecordingObserver> Make(const std::string& name)
    {
        return std::make_shared<RecordingObserver>(fLog, name);
    }

    KestroSystemResourceManager& fManager = KestroSystemResourceManager::SharedInstance();
    HostLocationManager& fLocation = HostLocationManager::Shared();
    std::vector<std::string> fLog;
};

TEST_F(ResourceManager, LocationStartsOnceAndStopsWithTheLastObserver)
{
    auto a = Make("a");
    auto b = Make("b");
    fManager.AddObserver(a, "Location");
    EXPECT_TRUE(fLocation.IsUpdatingLocation());
    // No test code asks for permission: adding the first observer is enough to bring the status to
    // when-in-use.
    EXPECT_EQ(HostLocationManager::kAuthorizedWhenInUse, fLocation.GetAuthorizationStatus());
    fManager.AddObserver(b, "Location");
    // Adding the same observer twice keeps one entry, so the count below is 2, and a single
    // removal of b later is enough to stop the sensor.
    fManager.AddObserver(b, "Location");
    EXPECT_EQ(2u, fManager.ObserversForKey("Location")->size());

    fLocation.DeliverLocation({12, 0, 0, 5});
    fManager.RemoveObserver(a, "Location");
    EXPECT_TRUE(fLocation.IsUpdatingLocation());
    fLocation.DeliverLocation({34, 0, 0, 5});
    fManager.RemoveObserver(b, "Location");
    EXPECT_FALSE(fLocation.IsUpdatingLocation());
    // Nobody observes any more, so 56 must not appear in the log.
    fLocation.DeliverLocation({56, 0, 0, 5});
    EXPECT_EQ((std::vector<std::string>{"a location 12", "b location 12", "b location 34"}), fLog);
}

TEST_F(ResourceManager, NewsGoesToTheObserversPresentWhenItArrives)
{
    auto a = Make("a");
    auto late = Make("late");
    // a adds another observer while the position goes round.
    a->fOnLocation = [this, late] { fManager.AddObserver(late, "Location"); };
    fManager.AddObserver(a, "Location");
    fManager.AddObserver(a, "Heading");
    fLocation.DeliverLocation({1, 0, 0, 5});
    fLocation.DeliverLocation({2, 0, 0, 5});
    fLocation.DeliverHeading({90, 88});
    // An error goes once to each observer: a gets a single entry although it watches both location
    // and heading. The heading before it reached only a, as the late one watches location alone.
    fLocation.DeliverError(2, "network");
    EXPECT_EQ((std::vector<std::string>{"a location 1", "a location 2", "late location 2", "a heading 90",
                                        "a error 2 network", "late error 2 network"}),
              fLog);
}

TEST_F(ResourceManager, GyroscopePollsOnlyWhereOneExists)
{
    auto a = Make("a");
    HostMotionManager& motion = HostMotionManager::Shared();
    EXPECT_FALSE(fManager.ResourceAvailableForKey("Gyroscope"));
    // With no gyroscope present, adding and removing an observer neither starts the sensor nor
    // calls StartPolling or StopPolling.
    fManager.AddObserver(a, "Gyroscope");
    EXPECT_FALSE(motion.IsGyroActive());
    fManager.RemoveObserver(a, "Gyroscope");
    EXPECT_TRUE(fLog.empty());

    motion.SetGyroAvailable(true);
    auto b = Make("b");
    fManager.AddObserver(a, "Gyroscope");
    fManager.AddObserver(b, "Gyroscope");
    EXPECT_TRUE(motion.IsGyroActive());
    fManager.RemoveObserver(a, "Gyroscope");
    EXPECT_TRUE(motion.IsGyroActive());
    // Clears all observers of the key at once. It still tells b to stop, and as b was the last
    // one, the sensor stops too.
    fManager.RemoveObserversForKey("Gyroscope");
    EXPECT_FALSE(motion.IsGyroActive());
    EXPECT_EQ((std::vector<std::string>{"a start", "b start", "a stop", "b stop"}), fLog);
}

TEST_F(ResourceManager, OrientationAndHeadingFollowTheirObservers)
{
    Vun::HostDeviceOrientation& device = Vun::HostDeviceOrientation::Shared();
    auto a = Make("a");
    // Set before anyone observes, so it is not reported, nor passed on when the observer is added.
    // Only the change to 4 reaches the log; the change to 1 comes after the removal.
    device.SetOrientation(3);
    fManager.AddObserver(a, "Orientation");
    EXPECT_TRUE(device.IsGeneratingNotifications());
    device.SetOrientation(4);
    fManager.RemoveObserver(a, "Orientation");
    EXPECT_FALSE(device.IsGeneratingNotifications());
    device.SetOrientation(1);
    EXPECT_EQ((std::vector<std::string>{"a orientation"}), fLog);

    fLocation.SetHeadingAvailable(false);
    fManager.AddObserver(a, "Heading");
    EXPECT_FALSE(fLocation.IsUpdatingHeading());
    // Taken off and added again once a heading is available, so that the second adding counts as a
    // first observer and starts the sensor.
    fManager.RemoveObserver(a, "Heading");
    fLocation.SetHeadingAvailable(true);
    fManager.AddObserver(a, "Heading");
    EXPECT_TRUE(fLocation.IsUpdatingHeading());
    fManager.RemoveObserver(a, "Heading");
    EXPECT_FALSE(fLocation.IsUpdatingHeading());
}

TEST_F(ResourceManager, InvalidKeysAreIgnored)
{
    auto a = Make("a");
    fManager.AddObserver(a, "Compass");
    fManager.RemoveObserver(a, "Compass");
    fManager.RemoveObserversForKey("Compass");
    // An unknown key gives a null pointer, not an empty list, so the result must be checked before
    // it is dereferenced.
    EXPECT_EQ(nullptr, fManager.ObserversForKey("Compass"));
    EXPECT_FALSE(fManager.HasObserversForKey("Compass"));
    EXPECT_FALSE(fManager.ResourceAvailableForKey("Compass"));
    EXPECT_TRUE(fManager.ResourceAvailableForKey("Accelerometer"));
    EXPECT_TRUE(fLog.empty());
}

TEST(HostLocationManager, DistanceFilterThinsPositions)
{
    HostLocationManager& manager = HostLocationManager::Shared();
    manager.Reset();
    std::vector<double> seen;
    struct Delegate : Vun::MHostLocationDelegate {
        // A local struct cannot use the test's local variables, so it is given a pointer to the
        // vector.
        std::vector<double>* seen = nullptr;
        void DidUpdateLocation(const Vun::HostLocation& l, const Vun::HostLocation&) override
        {
            seen->push_back(l.fLatitude);
        }
    } delegate;
    delegate.seen = &seen;
    manager.SetDelegate(&delegate);
    manager.SetDistanceFilter(100);
    manager.StartUpdatingLocation();
    // A thousandth of a degree of latitude is about 111 m.
    manager.DeliverLocation({50.0, 8.0});
    // About 56 m from the first position, under the 100 m filter, so it is dropped.
    manager.DeliverLocation({50.0005, 8.0});
    // Distance is measured from the last position delivered: 50.001 is about 111 m from 50.0 and
    // passes. Measured from the dropped 50.0005 it would be 56 m and be lost as well.
    manager.DeliverLocation({50.001, 8.0});
    EXPECT_EQ((std::vector<double>{50.0, 50.001}), seen);
    // One degree along a great circle of a sphere with a radius of 6371 km is 6371000 * pi / 180,
    // about 111195 m.
    EXPECT_NEAR(111195.0, HostLocationManager::DistanceBetween({0, 0}, {1, 0}), 1.0);
    // The shared manager was given the address of a delegate that lives on this test's stack, so
    // it is reset before the test returns.
    manager.Reset();
}

// A desktop's fixed position: text as KESTRO_LOCATION gives it.
struct FixedCase {
    const char* name;
    const char* text;
    bool valid;
    // Looked at only when the text is valid, so it is false in the refused cases.
    bool hasHeading;
};

class FixedPositions : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedPositions, ParseOnlyWholeCoordinates)
{
    const FixedCase& c = GetParam();
    const auto position = HostLocationManager::ParseFixedPosition(c.text);
    ASSERT_EQ(c.valid, position.has_value());
    if (position)
    {
        EXPECT_EQ(c.hasHeading, position->fHeading.has_value());
    }
}

// Two numbers give a position without a heading, and four give one whose last number is the
// heading. One number or five, an x after the last digit, or a latitude of 91 refuse the whole
// text; a space after a comma is accepted.
INSTANTIATE_TEST_SUITE_P(
    Location, FixedPositions,
    ::testing::Values(FixedCase{"LatitudeLongitude", "59.33,18.07", true, false},
                      FixedCase{"WithAltitudeAndHeading", "59.33, 18.07, 20, 90", true, true},
                      FixedCase{"OneNumber", "59.33", false, false}, FixedCase{"Words", "north", false, false},
                      FixedCase{"TrailingText", "59.33,18.07x", false, false},
                      FixedCase{"LatitudeOutOfRange", "91,0", false, false},
                      FixedCase{"TooMany", "1,2,3,4,5", false, false}, FixedCase{"Empty", "", false, false}),
    [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

TEST_F(ResourceManager, AFixedPositionAnswersEachStartOrItIsDenied)
{
    fLocation.SetServesFixed(true);
    EXPECT_FALSE(fLocation.IsHeadingAvailable());
    auto a = Make("a");
    fManager.AddObserver(a, "Location");
    fManager.AddObserver(a, "Heading");
    // Served twice on purpose: a start is answered once, so the second call must not repeat the
    // error.
    fLocation.ServeFixed(0);
    fLocation.ServeFixed(0);
    EXPECT_EQ((std::vector<std::string>{std::string("a error 1 ") + HostLocationManager::kNoPositionMessage}), fLog);
    // With everyone removed, the additions below are new starts, which the position set in between
    // can answer.
    fManager.RemoveObservers();
    fLog.clear();

    // The fourth number, 270, is the heading, and it is what makes a heading available here.
    fLocation.SetFixedPosition(HostLocationManager::ParseFixedPosition("48,11,500,270"));
    EXPECT_TRUE(fLocation.IsHeadingAvailable());
    fManager.AddObserver(a, "Location");
    fManager.AddObserver(a, "Heading");
    fLocation.ServeFixed(0);
    fLocation.ServeFixed(0);
    EXPECT_EQ((std::vector<std::string>{"a location 48", "a heading 270"}), fLog);
}

// Info.json's KestroLocation: the environment's text, or an object of its
// fields; anything else leaves the machine without a position.
TEST(InfoPosition, TakesTheEnvironmentsTextOrAnObject)
{
    NativeValue object = NativeValue::NewDictionary();
    object.Set("latitude", NativeValue::Number(48.85));
    object.Set("longitude", NativeValue::Number(2.35));
    object.Set("heading", NativeValue::Number(180));
    NativeValue noLongitude = NativeValue::NewDictionary();
    noLongitude.Set("latitude", NativeValue::Number(48.85));
    const struct {
        const char* name;
        NativeValue value;
        double latitude;  // NAN: no position
        bool hasHeading;
    } cases[] = {
        {"text", NativeValue::String("59.33,18.07,20,90"), 59.33, true},
        {"text without heading", NativeValue::String("59.33,18.07"), 59.33, false},
        {"object", object, 48.85, true},
        {"bad text", NativeValue::String("north"), NAN, false},
        {"object without longitude", noLongitude, NAN, false},
        {"number", NativeValue::Number(59.33), NAN, false},
    };
    HostLocationManager& location = HostLocationManager::Shared();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this a position would linger from one case to the next: the 48.85 of "object"
        // would still be there when "bad text" expects none.
        location.Reset();
        location.SetServesFixed(true);
        NativeValue info = NativeValue::NewDictionary();
        info.Set("KestroLocation", c.value);
        AppDelegate::UseFixedPosition(info);
        const auto& fixed = location.GetFixedPosition();
        // NaN compares unequal even to itself, so "no position" has to be asked for with isnan.
        ASSERT_EQ(!std::isnan(c.latitude), fixed.has_value());
        if (fixed)
        {
            EXPECT_DOUBLE_EQ(c.latitude, fixed->fLocation.fLatitude);
            EXPECT_EQ(c.hasHeading, fixed->fHeading.has_value());
            // The manager offers a heading only if the fixed position carries one, so a bare pair
            // of coordinates leaves it unavailable.
            EXPECT_EQ(c.hasHeading, location.IsHeadingAvailable());
        }
    }
    location.Reset();
}

} // namespace
