// Network reachability of one target (a host name, an address, the internet or
// the local network), in the flag words of the system reachability service.
// Linux has no such service, so the flags are made from what the machine
// knows: its interfaces (getifaddrs), its default routes (/proc/net/route and
// /proc/net/ipv6_route) and, for a host name, what the resolver answers. Name
// resolution never runs on the main thread: it is started on a worker and its
// answer is picked up by the next poll.
//
// While its notifier runs, an object polls on the run loop that started it and
// posts "NetworkReachabilityChangedNotification" (with itself as the
// notification's object) to the notification centre whenever its flags change.
// Objects are shared: hold them through std::shared_ptr.
//
// Everything but the worker runs on the main thread. Tests replace the system
// facts, the resolver and the worker (see SetSystem), or force one object's
// flags (InjectFlags).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Vun {
class HostNotificationCenter;
class HostRunLoop;
class HostTimer;
} // namespace Vun

class Vun_Reachability : public std::enable_shared_from_this<Vun_Reachability> {
public:
    // Reachability flags.
    enum : uint32_t {
        kTransientConnection = 1,
        kReachable = 2,
        kConnectionRequired = 4,
        kConnectionOnTraffic = 8,
        kInterventionRequired = 16,
        kConnectionOnDemand = 32,
        kIsLocalAddress = 0x10000,
        kIsDirect = 0x20000,
        kIsWWAN = 0x40000,
    };

    // Network status numbers.
    enum NetworkStatus { kNotReachable = 0, kReachableViaWWAN = 1, kReachableViaWiFi = 2 };

    // One configured address of an interface.
    struct Interface {
        std::string fName;
        sockaddr_storage fAddress{};
        sockaddr_storage fNetmask{};
        bool fIsUp = false;
        bool fIsRunning = false;
        bool fIsLoopback = false;
    };

    // What the flags are made from.
    struct NetworkFacts {
        std::vector<Interface> fInterfaces;
        bool fHasDefaultRouteV4 = false;
        bool fHasDefaultRouteV6 = false;
    };

    // The machine's interfaces and default routes. Main thread.
    using FactsReader = std::function<NetworkFacts()>;
    // Blocking name resolution; answers false when the name does not resolve.
    // Runs on a worker.
    using Resolver = std::function<bool(const std::string& name, std::vector<sockaddr_storage>& addresses)>;
    // Runs a job away from the main thread.
    using Executor = std::function<void(std::function<void()> job)>;

    struct System {
        FactsReader fReadFacts;
        Resolver fResolve;
        Executor fRun;
    };

    // What a reference watches.
    struct ReachabilityRef {
        enum Kind { kHostName, kAddress };
        Kind fKind = kAddress;
        std::string fHostName;
        sockaddr_storage fAddress{};
    };

    // Seconds between two polls of a running notifier, and between two
    // resolutions of a watched host name.
    static constexpr double kPollInterval = 2.0;
    static constexpr double kResolveInterval = 30.0;

    // Takes the reference. The key is left empty (the class operations set it).
    explicit Vun_Reachability(ReachabilityRef ref);
    // Stops the notifier; pending resolutions are dropped.
    ~Vun_Reachability();

    Vun_Reachability(const Vun_Reachability&) = delete;
    Vun_Reachability& operator=(const Vun_Reachability&) = delete;

    // Null for a null or empty name; key = the name.
    static std::shared_ptr<Vun_Reachability> reachabilityWithHostName(const char* hostName);
    // Null for a null address or one of another family than IPv4 and IPv6;
    // key = the dotted text of an IPv4 address, the standard text of an IPv6
    // one.
    static std::shared_ptr<Vun_Reachability> reachabilityWithAddress(const sockaddr* address);
    // 0.0.0.0, key "InternetConnection".
    static std::shared_ptr<Vun_Reachability> reachabilityForInternetConnection();
    // 169.254.0.0, key "LocalWiFiConnection".
    static std::shared_ptr<Vun_Reachability> reachabilityForLocalWiFi();
    // The dotted text of an IPv4 address in network byte order, first byte first.
    static std::string makeAddressKey(uint32_t address);
    static const char* internetConnectionKey();
    static const char* localWiFiConnectionKey();
    static const char* reachabilityChangedNotificationKey();

    // Watches for changes on the run loop (main thread); answers false when
    // already running.
    bool startNotifier(Vun::HostRunLoop& runLoop, Vun::HostNotificationCenter& center);
    void stopNotifier();
    bool IsNotifierRunning() const { return fTimer != nullptr; }
    // What the running notifier does at every poll: start a due resolution,
    // read the flags and post the notification when they changed. Answers
    // whether it posted.
    bool PollForChanges();

    // The current flags, 0 when they cannot be read (a host name before its
    // first resolution answered).
    uint32_t reachabilityFlags() const;
    bool ReadFlags(uint32_t& flags) const;
    int networkStatusForFlags(uint32_t flags) const;
    int currentReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;

    std::string key() const;
    void setKey(const std::string& key);
    std::string originalKey() const;
    void setOriginalKey(const std::string& key);
    // Equal keys make equal objects.
    bool operator==(const Vun_Reachability& other) const { return key() == other.key(); }

    // Starts resolving the watched host name now (nothing for an address or
    // while a resolution is under way).
    void StartResolution();

    // Forces the flags until cleared (tests and the host's simulations).
    void InjectFlags(uint32_t flags);
    void ClearInjectedFlags();

    // Replaces the system facts, the resolver or the worker; an empty member
    // restores the machine's own. Main thread, before any object exists.
    static void SetSystem(const System& system);
    static System MachineSystem();

    // The flags of an address as the facts tell them.
    static uint32_t FlagsForAddress(const sockaddr_storage& address, const NetworkFacts& facts);

private:
    struct Resolution {
        std::mutex fLock;
        bool fInFlight = false;
        bool fAnswered = false;
        bool fResolved = false;
        std::vector<sockaddr_storage> fAddresses;
    };

    ReachabilityRef fRef;
    mutable std::mutex fKeyLock;
    std::string fKey;
    std::string fOriginalKey;
    std::shared_ptr<Resolution> fResolution;
    uint64_t fLastResolutionStart = 0;
    std::optional<uint32_t> fInjectedFlags;
    Vun::HostRunLoop* fRunLoop = nullptr;
    Vun::HostNotificationCenter* fCenter = nullptr;
    std::shared_ptr<Vun::HostTimer> fTimer;
    uint32_t fLastFlags = 0;
};
