// Reachability: the status of flag words, keys, flags made from the machine's
// facts, host names resolved away from the main thread, change notifications
// on the run loop, and the platform's host reachability reporting
// "networkStatus" events. Nothing here leaves the machine: addresses are
// loopback ones and names are answered by a resolver of the test's own (or
// "localhost" by the machine's resolver).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LuaTestSupport.h"
#include "Vun_AppleHostReachability.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Reachability.h"

namespace {

using R = Vun_Reachability;

// The storage is zeroed first, so the port is 0. The result of inet_pton is ignored: text that is
// no IPv4 address silently yields 0.0.0.0.
sockaddr_storage V4(const char* text) {
    sockaddr_storage storage{};
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return storage;
}

// As V4, with port and scope left at 0; text that does not parse yields "::".
sockaddr_storage V6(const char* text) {
    sockaddr_storage storage{};
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return storage;
}

// The pointer leads into the storage passed in. For a temporary, as in AsAddress(V4(...)), it is
// valid only until the end of the full expression, so the function called must take what it needs
// before it returns.
const sockaddr* AsAddress(const sockaddr_storage& storage) { return reinterpret_cast<const sockaddr*>(&storage); }

// --- Status of flag words ---

struct StatusCase {
    // Becomes part of the test's name, so it has to be unique in its table and made of letters,
    // digits or underscores.
    const char* fName;
    uint32_t fFlags;
    // Chooses the object for the local WiFi connection, which judges the same flags by stricter
    // rules than a host name does.
    bool fLocalWiFiKey;
    // 0 is not reachable, 1 reachable over WWAN, 2 reachable over WiFi.
    int fStatus;
};

class ReachabilityStatus : public ::testing::TestWithParam<StatusCase> {};

// Checks the pure mapping of a flag word first, then the same word injected into the object, so
// the questions asked of an object must agree with the mapping.
TEST_P(ReachabilityStatus, FollowsTheFlagRules) {
    const StatusCase& c = GetParam();
    auto reachability = c.fLocalWiFiKey ? R::reachabilityForLocalWiFi() : R::reachabilityWithHostName("example");
    EXPECT_EQ(c.fStatus, reachability->networkStatusForFlags(c.fFlags));
    // Injected flags take the place of a lookup, so it does not matter whether "example" resolves.
    reachability->InjectFlags(c.fFlags);
    EXPECT_EQ(c.fStatus, reachability->currentReachabilityStatus());
    EXPECT_EQ(c.fStatus != 0, reachability->isReachable());
    EXPECT_EQ(c.fStatus == 1, reachability->isReachableViaWWAN());
    EXPECT_EQ(c.fStatus == 2, reachability->isReachableViaWiFi());
}

// Reachable alone counts as WiFi, and WWAN turns that into 1. The local WiFi object needs the
// direct flag: without it the result is 0, with it 2 even when WWAN is set. A transient connection
// is refused only if a connection is also required, while "on traffic" works the other way round:
// 0 without the required flag, 2 with it. Without kReachable the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReachabilityStatus,
    ::testing::Values(
        StatusCase{"NotReachable", 0, false, 0}, StatusCase{"ReachableAlone", R::kReachable, false, 2},
        StatusCase{"Wwan", R::kReachable | R::kIsWWAN, false, 1},
        StatusCase{"WwanOnLocalWiFiKey", R::kReachable | R::kIsWWAN, true, 0},
        StatusCase{"DirectOnLocalWiFiKey", R::kReachable | R::kIsWWAN | R::kIsDirect, true, 2},
        StatusCase{"TransientAndRequired", R::kReachable | R::kTransientConnection | R::kConnectionRequired,
                   false, 0},
        StatusCase{"TransientAlone", R::kReachable | R::kTransientConnection, false, 2},
        StatusCase{"OnTrafficWithoutRequired", R::kReachable | R::kConnectionOnTraffic, false, 0},
        StatusCase{"RequiredOnTraffic", R::kReachable | R::kConnectionRequired | R::kConnectionOnTraffic, false,
                   2},
        StatusCase{"LocalAndDirectIgnored", R::kReachable | R::kIsLocalAddress | R::kIsDirect, false, 2},
        StatusCase{"RequiredWithoutReachable", R::kConnectionRequired, false, 0}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.fName); });

TEST(Reachability, ConnectionQuestionsReadTheirFlags) {
    auto reachability = R::reachabilityWithHostName("example");
    reachability->InjectFlags(R::kReachable | R::kConnectionRequired | R::kConnectionOnDemand |
                              R::kInterventionRequired);
    EXPECT_TRUE(reachability->isConnectionRequired());
    // Both spellings of the question must give the same answer.
    EXPECT_TRUE(reachability->connectionRequired());
    EXPECT_TRUE(reachability->isConnectionOnDemand());
    EXPECT_TRUE(reachability->isInterventionRequired());
    // On demand and intervention count only with connection required.
    reachability->InjectFlags(R::kReachable | R::kConnectionOnDemand | R::kInterventionRequired);
    EXPECT_FALSE(reachability->isConnectionRequired());
    EXPECT_FALSE(reachability->isConnectionOnDemand());
    EXPECT_FALSE(reachability->isInterventionRequired());
}

// --- Keys ---

TEST(Reachability, KeysNameTheTarget) {
    // A null or empty name yields a null pointer instead of an object, so callers have to check
    // the result.
    EXPECT_EQ(nullptr, R::reachabilityWithHostName(nullptr));
    EXPECT_EQ(nullptr, R::reachabilityWithHostName(""));
    EXPECT_EQ("game.test", R::reachabilityWithHostName("game.test")->key());
    EXPECT_EQ("10.1.2.3", R::reachabilityWithAddress(AsAddress(V4("10.1.2.3")))->key());
    EXPECT_EQ("InternetConnection", R::reachabilityForInternetConnection()->key());
    EXPECT_EQ("LocalWiFiConnection", R::reachabilityForLocalWiFi()->key());
    EXPECT_STREQ("NetworkReachabilityChangedNotification", R::reachabilityChangedNotificationKey());
    uint32_t address = 0;
    // inet_pton writes the address in network byte order, and makeAddressKey expects it that way.
    inet_pton(AF_INET, "192.168.7.9", &address);
    EXPECT_EQ("192.168.7.9", R::makeAddressKey(address));
    sockaddr_storage local{};
    // A family that is neither IPv4 nor IPv6 is refused with a null pointer.
    local.ss_family = AF_UNIX;
    EXPECT_EQ(nullptr, R::reachabilityWithAddress(AsAddress(local)));
}

TEST(Reachability, EqualKeysMakeEqualObjects) {
    // Equality goes by key: these are two separate objects for one name.
    EXPECT_TRUE(*R::reachabilityWithHostName("a.test") == *R::reachabilityWithHostName("a.test"));
    EXPECT_FALSE(*R::reachabilityWithHostName("a.test") == *R::reachabilityWithHostName("b.test"));
    // Two IPv6 addresses never share a key.
    auto one = R::reachabilityWithAddress(AsAddress(V6("2001:db8::1")));
    auto two = R::reachabilityWithAddress(AsAddress(V6("2001:db8::2")));
    // The whole address is in the key; a shortened one could make the two neighbouring addresses
    // equal.
    EXPECT_EQ("2001:db8::1", one->key());
    EXPECT_FALSE(*one == *two);
}

// --- Flags from the machine's facts ---

R::NetworkFacts FactsWithEthernet(bool defaultRoute) {
    R::NetworkFacts facts;
    R::Interface lo;
    lo.fName = "lo";
    lo.fAddress = V4("127.0.0.1");
    lo.fNetmask = V4("255.0.0.0");
    lo.fIsUp = lo.fIsRunning = lo.fIsLoopback = true;
    R::Interface eth;
    eth.fName = "eth0";
    eth.fAddress = V4("192.168.1.20");
    eth.fNetmask = V4("255.255.255.0");
    eth.fIsUp = eth.fIsRunning = true;
    facts.fInterfaces = {lo, eth};
    facts.fHasDefaultRouteV4 = defaultRoute;
    return facts;
}

struct AddressCase {
    const char* fName;
    const char* fAddress;
    bool fDefaultRoute;
    // The exact flag word expected, so a surplus flag fails the case too.
    uint32_t fFlags;
};

class ReachabilityAddressFlags : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ReachabilityAddressFlags, ComeFromInterfacesAndRoutes) {
    const AddressCase& c = GetParam();
    const sockaddr_storage address = std::strchr(c.fAddress, ':') ? V6(c.fAddress) : V4(c.fAddress);
    EXPECT_EQ(c.fFlags, R::FlagsForAddress(address, FactsWithEthernet(c.fDefaultRoute)));
}

// The machine's own addresses carry both the local and the direct flag; a neighbour reached
// without a router carries only the direct one.
constexpr uint32_t kLocal = R::kReachable | R::kIsLocalAddress | R::kIsDirect;
constexpr uint32_t kDirect = R::kReachable | R::kIsDirect;

INSTANTIATE_TEST_SUITE_P(
    Table, ReachabilityAddressFlags,
    ::testing::Values(AddressCase{"Loopback", "127.0.0.1", false, kLocal},
                      AddressCase{"LoopbackV6", "::1", false, kLocal},
                      AddressCase{"MappedLoopback", "::ffff:127.0.0.1", false, kLocal},
                      AddressCase{"OwnAddress", "192.168.1.20", false, kLocal},
                      AddressCase{"SameSubnet", "192.168.1.77", false, kDirect},
                      AddressCase{"LinkLocal", "169.254.0.0", false, kDirect},
                      AddressCase{"ViaDefaultRoute", "10.9.8.7", true, R::kReachable},
                      AddressCase{"NoRoute", "10.9.8.7", false, 0},
                      AddressCase{"InternetWithRoute", "0.0.0.0", true, R::kReachable},
                      AddressCase{"InternetWithoutRoute", "0.0.0.0", false, 0},
                      AddressCase{"V6WithoutV6Route", "2001:db8::5", true, 0}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.fName); });

// Here the facts come from the real machine. Loopback carries no WWAN flag and so counts as
// reachable over WiFi, whatever hardware there is.
TEST(Reachability, LoopbackOfThisMachineIsLocal) {
    auto v4 = R::reachabilityWithAddress(AsAddress(V4("127.0.0.1")));
    EXPECT_EQ(kLocal, v4->reachabilityFlags());
    EXPECT_TRUE(v4->isReachableViaWiFi());
    auto v6 = R::reachabilityWithAddress(AsAddress(V6("::1")));
    EXPECT_EQ(kLocal, v6->reachabilityFlags());
}

// --- Host names and notifications ---

class ReachabilityNames : public ::testing::Test {
protected:
    // Replaces the clock, the network facts, the resolver and the runner of jobs, so that time and
    // lookups move only when a test says so. The hooks capture this fixture and must be taken out
    // again before it goes.
    void SetUp() override {
        fClock.Install();
        R::System system;
        system.fReadFacts = [this]() { return FactsWithEthernet(fDefaultRoute); };
        system.fResolve = [this](const std::string& name, std::vector<sockaddr_storage>& addresses) {
            // Counts the lookups, which lets a test tell a fresh one from an address that was
            // remembered.
            ++fResolutions;
            auto found = fHosts.find(name);
            if (found == fHosts.end()) {
                return false;
            }
            addresses.push_back(V4(found->second.c_str()));
            return true;
        };
        // Decides when a lookup job runs: at once on the calling thread, or, with fHoldJobs set,
        // when the test calls it from fHeldJobs.
        system.fRun = [this](std::function<void()> job) {
            if (fHoldJobs) {
                fHeldJobs.push_back(std::move(job));
            } else {
                job();
            }
        };
        R::SetSystem(system);
        fCenter.AddObserver(this, R::reachabilityChangedNotificationKey(), nullptr,
                            [this](const Vun::HostNotification& n) { fPosted.push_back(n.fObject); });
    }
    // The system is shared by all Reachability objects. Left in place, the hooks would point to a
    // destroyed fixture in the next test.
    void TearDown() override { R::SetSystem(R::System{}); }

    // Moves the clock in one jump and then makes a single pass of the run loop, however many poll
    // intervals the jump covers.
    void AdvanceSeconds(double seconds) {
        fClock.AdvanceMicroseconds(seconds * 1e6);
        fRunLoop.RunOnce();
    }

    Vun::VirtualClock fClock{1000};
    Vun::HostRunLoop fRunLoop;
    Vun::HostNotificationCenter fCenter;
    // The first name leads to loopback and is local whatever the routes are. The second lies
    // outside eth0's subnet and is reachable only through the default route.
    std::map<std::string, std::string> fHosts{{"game-server.test", "127.0.0.1"}, {"lan-box.test", "10.0.0.9"}};
    bool fDefaultRoute = true;
    bool fHoldJobs = false;
    std::vector<std::function<void()>> fHeldJobs;
    int fResolutions = 0;
    // Addresses of the objects that posted, in order; they are compared but never dereferenced.
    std::vector<const void*> fPosted;
};

TEST_F(ReachabilityNames, ANameThatResolvesBecomesReachableAndIsReported) {
    fHoldJobs = true;
    auto reachability = R::reachabilityWithHostName("game-server.test");
    // A value no answer here would give, so that flags left untouched could not be mistaken for a
    // result.
    uint32_t flags = 99;
    EXPECT_FALSE(reachability->ReadFlags(flags)); // no answer yet
    EXPECT_EQ(0u, reachability->reachabilityFlags());
    ASSERT_TRUE(reachability->startNotifier(fRunLoop, fCenter));
    // A notifier that is already running refuses a second start.
    EXPECT_FALSE(reachability->startNotifier(fRunLoop, fCenter));
    // Flags were asked for twice and the notifier was started, yet only one job is waiting: a
    // pending lookup is not started again.
    ASSERT_EQ(1u, fHeldJobs.size());
    fHeldJobs[0]();
    EXPECT_TRUE(fPosted.empty()); // picked up by the next poll only
    AdvanceSeconds(R::kPollInterval);
    ASSERT_EQ(1u, fPosted.size());
    EXPECT_EQ(reachability.get(), fPosted[0]);
    EXPECT_EQ(kLocal, reachability->reachabilityFlags());
    EXPECT_TRUE(reachability->isReachable());
    // Unchanged flags are not reported again.
    AdvanceSeconds(R::kPollInterval);
    EXPECT_EQ(1u, fPosted.size());
}

TEST_F(ReachabilityNames, ANameThatDoesNotResolveIsNotReachable) {
    auto reachability = R::reachabilityWithHostName("nowhere.test");
    ASSERT_TRUE(reachability->startNotifier(fRunLoop, fCenter));
    AdvanceSeconds(R::kPollInterval);
    uint32_t flags = 99;
    // A failed lookup is an answer too: ReadFlags returns true and sets 0, unlike the pending
    // lookup above, where it returned false.
    EXPECT_TRUE(reachability->ReadFlags(flags));
    EXPECT_EQ(0u, flags);
    EXPECT_FALSE(reachability->isReachable());
    // The flags were 0 before the lookup and are 0 after it, so there is no change to report.
    EXPECT_TRUE(fPosted.empty());
}

TEST_F(ReachabilityNames, ChangesOfRoutesAndNamesAreReportedWhileTheNotifierRuns) {
    auto reachability = R::reachabilityWithHostName("lan-box.test");
    ASSERT_TRUE(reachability->startNotifier(fRunLoop, fCenter));
    AdvanceSeconds(R::kPollInterval);
    ASSERT_EQ(1u, fPosted.size());
    EXPECT_EQ(R::kReachable, reachability->reachabilityFlags());
    // Routes are read afresh at each poll; taking this one away is noticed without a new lookup.
    fDefaultRoute = false;
    AdvanceSeconds(R::kPollInterval);
    ASSERT_EQ(2u, fPosted.size());
    EXPECT_FALSE(reachability->isReachable());
    // The name is looked up again only after the resolve interval.
    const int resolutions = fResolutions;
    // The name disappears while the route returns. The remembered address is still in use, so the
    // object becomes reachable again at the next poll.
    fHosts.erase("lan-box.test");
    fDefaultRoute = true;
    AdvanceSeconds(R::kPollInterval);
    EXPECT_EQ(resolutions, fResolutions);
    EXPECT_TRUE(reachability->isReachable());
    AdvanceSeconds(R::kResolveInterval);
    // Past the resolve interval exactly one new lookup is made. It fails, and the old address is
    // dropped with it.
    EXPECT_EQ(resolutions + 1, fResolutions);
    EXPECT_FALSE(reachability->isReachable());
    // Injected flags are reported like any change; nothing after stopping.
    const size_t posted = fPosted.size();
    reachability->InjectFlags(R::kReachable | R::kIsWWAN);
    AdvanceSeconds(R::kPollInterval);
    EXPECT_EQ(posted + 1, fPosted.size());
    EXPECT_TRUE(reachability->isReachableViaWWAN());
    // After this the injected 0 is a change of flags all the same, but no poll is left to post it.
    reachability->stopNotifier();
    reachability->InjectFlags(0);
    AdvanceSeconds(R::kPollInterval);
    EXPECT_EQ(posted + 1, fPosted.size());
}

TEST(Reachability, TheMachineResolverAnswersOffTheMainThread) {
    std::vector<std::thread> workers;
    R::System system;
    // fResolve is left unset, so the machine's own resolver answers, on a real thread that the
    // test can join.
    system.fRun = [&workers](std::function<void()> job) { workers.emplace_back(std::move(job)); };
    R::SetSystem(system);
    auto reachability = R::reachabilityWithHostName("localhost");
    reachability->StartResolution();
    ASSERT_EQ(1u, workers.size());
    // The answer is there only once the job has ended, so the flags are read after the join.
    workers[0].join();
    // The hook refers to the local vector and must be gone before the function returns.
    R::SetSystem(R::System{});
    EXPECT_TRUE(reachability->isReachable());
    EXPECT_NE(0u, reachability->reachabilityFlags() & R::kIsLocalAddress);
}

TEST(Reachability, AnObjectMayGoWhileItsNameIsResolved) {
    std::function<void()> held;
    R::System system;
    system.fRun = [&held](std::function<void()> job) { held = std::move(job); };
    system.fResolve = [](const std::string&, std::vector<sockaddr_storage>& addresses) {
        addresses.push_back(V4("127.0.0.1"));
        return true;
    };
    R::SetSystem(system);
    auto reachability = R::reachabilityWithHostName("gone.test");
    reachability->StartResolution();
    // The held job outlives the object it was started for. When it runs below it still delivers an
    // address and must not reach into the destroyed object.
    reachability.reset();
    held();
    R::SetSystem(R::System{});
}

// --- Host reachability of the platform ---

class HostReachability : public VunTest::LuaRuntimeTest {
protected:
    // The base class comes first because Run() needs its Lua state. Lookups run at once on the
    // calling thread, so a name is resolved as soon as it is asked for.
    void SetUp() override {
        VunTest::LuaRuntimeTest::SetUp();
        R::System system;
        system.fReadFacts = []() { return FactsWithEthernet(true); };
        system.fResolve = [](const std::string& name, std::vector<sockaddr_storage>& addresses) {
            if (name != "game-server.test") {
                return false;
            }
            addresses.push_back(V4("127.0.0.1"));
            return true;
        };
        system.fRun = [](std::function<void()> job) { job(); };
        R::SetSystem(system);
        Run("statuses = {} network = {} function network._dispatchStatus(address, e) "
            "statuses[#statuses + 1] = address .. '|' .. e.name .. '|' .. e.address .. '|' .. "
            "tostring(e.isReachable) .. tostring(e.isConnectionRequired) .. tostring(e.isConnectionOnDemand) .. "
            "tostring(e.isInteractionRequired) .. tostring(e.isReachableViaCellular) .. "
            "tostring(e.isReachableViaWiFi) end");
    }
    void TearDown() override {
        R::SetSystem(R::System{});
        VunTest::LuaRuntimeTest::TearDown();
    }

    // The object gets pointers to the fixture's run loop and notification center, so it must be
    // gone before the fixture is; the tests keep it in a local variable.
    std::unique_ptr<Vun::AppleHostReachability> Make(const char* address) {
        return std::make_unique<Vun::AppleHostReachability>(fRuntime.VMContext()->GetStateHandle(), address,
                                                            &fRunLoop, &fCenter);
    }
    void AdvanceSeconds(double seconds) {
        fClock.AdvanceMicroseconds(seconds * 1e6);
        fRunLoop.RunOnce();
    }

    Vun::HostRunLoop fRunLoop;
    Vun::HostNotificationCenter fCenter;
};

TEST_F(HostReachability, LiteralsAndNamesPickTheirTarget) {
    // Without an address an object is still made, but it reports itself invalid.
    EXPECT_FALSE(Make("")->IsValid());
    EXPECT_FALSE(Make(nullptr)->IsValid());
    auto v4 = Make("127.0.0.1");
    ASSERT_TRUE(v4->IsValid());
    EXPECT_EQ("127.0.0.1", v4->GetReachability()->key());
    auto v6 = Make("::1");
    EXPECT_EQ("::1", v6->GetReachability()->key());
    auto name = Make("game-server.test");
    EXPECT_EQ("game-server.test", name->GetReachability()->key());
    EXPECT_EQ("game-server.test", name->GetReachability()->originalKey());
    EXPECT_TRUE(name->IsReachable());
    EXPECT_TRUE(name->IsReachableViaWiFi());
    EXPECT_FALSE(name->IsReachableViaCellular());
    // A name that cannot be resolved gives an object that answers "not reachable".
    EXPECT_FALSE(Make("nowhere.test")->IsReachable());
}

TEST_F(HostReachability, ReportsFiveSecondsAfterItIsMadeWhenNothingChanged) {
    auto loopback = Make("127.0.0.1");
    // The first report is due at 5 seconds: nothing at 4.9, one line at 5.1. The 10 seconds after
    // that add no second line, so it is sent once only.
    AdvanceSeconds(4.9);
    EXPECT_EQ("", Global("table.concat(statuses, ';')"));
    AdvanceSeconds(0.2);
    EXPECT_EQ("127.0.0.1|networkStatus|127.0.0.1|truefalsefalsefalsefalsetrue",
              Global("table.concat(statuses, ';')"));
    AdvanceSeconds(10);
    EXPECT_EQ("1", Global("#statuses"));
}

TEST_F(HostReachability, AChangeIsReportedAtOnceAndReplacesTheFirstReport) {
    auto unknown = Make("nowhere.test");
    // Reachable with WWAN is status 1, so the line below shows cellular as true and WiFi as false.
    unknown->GetReachability()->InjectFlags(R::kReachable | R::kIsWWAN);
    AdvanceSeconds(R::kPollInterval);
    EXPECT_EQ("nowhere.test|networkStatus|nowhere.test|truefalsefalsefalsetruefalse",
              Global("table.concat(statuses, ';')"));
    // Five more seconds pass the time of the first report. The count stays at 1 because the change
    // has already taken its place.
    AdvanceSeconds(5);
    EXPECT_EQ("1", Global("#statuses"));
    // Another object's change makes every watcher report its own state.
    auto loopback = Make("127.0.0.1");
    // Only the first object changes, but the notification reaches both watchers. The loopback one
    // reports its unchanged state at once, after the one that was made earlier.
    unknown->GetReachability()->InjectFlags(0);
    AdvanceSeconds(R::kPollInterval);
    EXPECT_EQ("nowhere.test|networkStatus|nowhere.test|falsefalsefalsefalsefalsefalse",
              Global("statuses[2]"));
    EXPECT_EQ("127.0.0.1|networkStatus|127.0.0.1|truefalsefalsefalsefalsetrue", Global("statuses[3]"));
}

TEST_F(HostReachability, GoneObjectsAndMissingDispatchersAreHarmless) {
    auto gone = Make("127.0.0.1");
    // Destroyed before its first report was due, the object must also take its pending timer with
    // it.
    gone.reset();
    AdvanceSeconds(6);
    EXPECT_EQ("0", Global("#statuses"));
    // With no "network" table there is nothing to dispatch to; the report ends as a log line.
    Run("network = nil");
    auto loopback = Make("127.0.0.1");
    AdvanceSeconds(6);
    EXPECT_TRUE(fLog.Contains("network library is not loaded"));
    // The failed dispatch must leave the Lua stack level, or each further report would make it
    // grow.
    EXPECT_EQ(0, lua_gettop(L));
}

} // namespace
