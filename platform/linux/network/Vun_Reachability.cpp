/*
 * Works out from the machine's interfaces and default routes whether a target can be reached,
 * without contacting the target itself. FlagsForAddress() turns an address and a snapshot of those
 * facts into flags, and networkStatusForFlags() turns flags into a status. Host names are looked
 * up on another thread, which leaves its answer in a shared Resolution under a lock; until the
 * first answer a name counts as not reachable. startNotifier() takes the present flags as a base
 * line and polls on a timer, posting a notification when they differ. Reading the facts, looking
 * up and starting the job go through a replaceable System shared by all objects.
 */
#include "Vun_Reachability.h"

#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

const char kInternetConnectionKey[] = "InternetConnection";
const char kLocalWiFiConnectionKey[] = "LocalWiFiConnection";
const char kReachabilityChangedNotification[] = "NetworkReachabilityChangedNotification";

// The kernel's table lists addresses and flags in hexadecimal, a default route having the
// destination 00000000. Flags of 0003 include RTF_UP and count; a reject route refuses traffic and
// does not. If the file cannot be read, the answer is false.
bool HasDefaultRouteV4() {
    std::ifstream file("/proc/net/route");
    std::string line;
    std::getline(file, line); // the header
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string iface;
        std::string destination;
        std::string gateway;
        unsigned flags = 0;
        fields >> iface >> destination >> gateway >> std::hex >> flags;
        if (fields && iface != "lo" && destination == "00000000" && (flags & RTF_UP) != 0 &&
            (flags & RTF_REJECT) == 0) {
            return true;
        }
    }
    return false;
}

// This table has no header line, and its interface name comes last. The prefix length is tested
// along with the 32 zero digits, because the unspecified address with a longer prefix is a single
// entry and not a default route.
bool HasDefaultRouteV6() {
    std::ifstream file("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string destination;
        std::string prefix;
        std::string source;
        std::string sourcePrefix;
        std::string nextHop;
        std::string metric;
        std::string refCount;
        std::string use;
        unsigned flags = 0;
        std::string iface;
        fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >>
            std::hex >> flags >> iface;
        if (fields && iface != "lo" && prefix == "00" && destination == std::string(32, '0') &&
            (flags & RTF_UP) != 0 && (flags & RTF_REJECT) == 0) {
            return true;
        }
    }
    return false;
}

Vun_Reachability::NetworkFacts ReadMachineFacts() {
    Vun_Reachability::NetworkFacts facts;
    ifaddrs* list = nullptr;
    // When the interfaces cannot be listed the snapshot has none, but the routes below are still
    // read.
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            // The list also holds entries without an address and entries of other families, such
            // as link-layer ones, which have nothing to compare a target with.
            if (entry->ifa_addr == nullptr ||
                (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
                continue;
            }
            Vun_Reachability::Interface item;
            item.fName = entry->ifa_name != nullptr ? entry->ifa_name : "";
            // The copy is sized by family, since copying a whole sockaddr_storage would read past
            // the end of the shorter entry.
            const size_t size =
                entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            std::memcpy(&item.fAddress, entry->ifa_addr, size);
            if (entry->ifa_netmask != nullptr) {
                std::memcpy(&item.fNetmask, entry->ifa_netmask, size);
            }
            item.fIsUp = (entry->ifa_flags & IFF_UP) != 0;
            item.fIsRunning = (entry->ifa_flags & IFF_RUNNING) != 0;
            item.fIsLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            facts.fInterfaces.push_back(item);
        }
        freeifaddrs(list);
    }
    facts.fHasDefaultRouteV4 = HasDefaultRouteV4();
    facts.fHasDefaultRouteV6 = HasDefaultRouteV6();
    return facts;
}

bool ResolveWithSystem(const std::string& name, std::vector<sockaddr_storage>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the system from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0) {
        return false;
    }
    for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr != nullptr && entry->ai_addrlen <= sizeof(sockaddr_storage)) {
            sockaddr_storage address{};
            std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
            addresses.push_back(address);
        }
    }
    freeaddrinfo(result);
    // A lookup that succeeds but yields no address that fits counts as unresolved.
    return !addresses.empty();
}

// Detached, so that nobody waits for a slow lookup; the job must therefore own or share everything
// it touches.
void RunOnDetachedThread(std::function<void()> job) {
    std::thread([job = std::move(job)] {
        // Nothing thrown may leave the thread.
        try {
            job();
        } catch (...) {
            Vun_LogPrintf("ERROR: a network reachability lookup was lost\n");
        }
    }).detach();
}

// Made on first use and shared by every object, so what SetSystem() changes applies to all of
// them.
Vun_Reachability::System& CurrentSystem() {
    static Vun_Reachability::System sSystem = Vun_Reachability::MachineSystem();
    return sSystem;
}

// The IPv4 address of an IPv4-mapped IPv6 address, else none.
bool MappedV4(const in6_addr& address, in_addr& v4) {
    if (!IN6_IS_ADDR_V4MAPPED(&address)) {
        return false;
    }
    std::memcpy(&v4, &address.s6_addr[12], 4);
    return true;
}

bool SameSubnet(const uint8_t* a, const uint8_t* b, const uint8_t* mask, size_t size) {
    bool maskIsZero = true;
    for (size_t i = 0; i < size; ++i) {
        if (mask[i] != 0) {
            maskIsZero = false;
        }
        if ((a[i] & mask[i]) != (b[i] & mask[i])) {
            return false;
        }
    }
    return !maskIsZero;
}

// Whatever is not AF_INET is read as IPv6, so callers must have settled the family before they use
// the bytes.
const uint8_t* AddressBytes(const sockaddr_storage& address, size_t& size) {
    if (address.ss_family == AF_INET) {
        size = 4;
        return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    }
    size = 16;
    return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

bool HasUsableInterface(const Vun_Reachability::NetworkFacts& facts, int family) {
    for (const auto& item : facts.fInterfaces) {
        if (item.fIsUp && item.fIsRunning && !item.fIsLoopback && item.fAddress.ss_family == family) {
            return true;
        }
    }
    return false;
}

} // namespace

Vun_Reachability::Vun_Reachability(ReachabilityRef ref)
    : fRef(std::move(ref)), fResolution(std::make_shared<Resolution>()) {}

Vun_Reachability::~Vun_Reachability() {
    stopNotifier();
    std::lock_guard<std::mutex> guard(fKeyLock);
    fKey.clear();
    fOriginalKey.clear();
}

std::shared_ptr<Vun_Reachability> Vun_Reachability::reachabilityWithHostName(const char* hostName) {
    if (hostName == nullptr || hostName[0] == '\0') {
        return nullptr;
    }
    ReachabilityRef ref;
    ref.fKind = ReachabilityRef::kHostName;
    ref.fHostName = hostName;
    // No lookup starts here. Until StartResolution() has run and its answer is in, ReadFlags() has
    // nothing to tell and the status is not reachable.
    auto result = std::make_shared<Vun_Reachability>(std::move(ref));
    result->setKey(hostName);
    return result;
}

std::shared_ptr<Vun_Reachability> Vun_Reachability::reachabilityWithAddress(const sockaddr* address) {
    if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
        return nullptr;
    }
    ReachabilityRef ref;
    ref.fKind = ReachabilityRef::kAddress;
    std::memcpy(&ref.fAddress, address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    std::string key;
    if (address->sa_family == AF_INET) {
        key = makeAddressKey(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    } else {
        // The whole address, so that two IPv6 targets never share a key.
        char text[INET6_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof(text));
        key = text;
    }
    auto result = std::make_shared<Vun_Reachability>(std::move(ref));
    result->setKey(key);
    return result;
}

std::shared_ptr<Vun_Reachability> Vun_Reachability::reachabilityForInternetConnection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    auto result = reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&address));
    result->setKey(kInternetConnectionKey);
    return result;
}

std::shared_ptr<Vun_Reachability> Vun_Reachability::reachabilityForLocalWiFi() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0xA9FE0000u); // 169.254.0.0
    auto result = reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&address));
    // This key is more than a label: networkStatusForFlags() compares it and then accepts only a
    // direct link.
    result->setKey(kLocalWiFiConnectionKey);
    return result;
}

std::string Vun_Reachability::makeAddressKey(uint32_t address) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    char text[16];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

const char* Vun_Reachability::internetConnectionKey() { return kInternetConnectionKey; }
const char* Vun_Reachability::localWiFiConnectionKey() { return kLocalWiFiConnectionKey; }
const char* Vun_Reachability::reachabilityChangedNotificationKey() { return kReachabilityChangedNotification; }

// Answers false and changes nothing when a notifier is already running.
bool Vun_Reachability::startNotifier(Vun::HostRunLoop& runLoop, Vun::HostNotificationCenter& center) {
    if (fTimer) {
        return false;
    }
    fRunLoop = &runLoop;
    fCenter = &center;
    // The state now is the base line: a resolution that answers later is a
    // change and is reported.
    fLastFlags = reachabilityFlags();
    StartResolution();
    // The timer holds only a weak reference, so polling does not keep the object alive. This needs
    // an object held by a shared_ptr, as the factories make it.
    std::weak_ptr<Vun_Reachability> weakSelf = weak_from_this();
    fTimer = runLoop.ScheduleTimer(kPollInterval, true, [weakSelf](Vun::HostTimer&) {
        if (auto self = weakSelf.lock()) {
            self->PollForChanges();
        }
    });
    return fTimer != nullptr;
}

// May be called repeatedly: an owner can stop the notifier early and the destructor does so again.
// With the centre cleared, a later poll still moves the base line but posts nothing.
void Vun_Reachability::stopNotifier() {
    if (fTimer) {
        fTimer->Invalidate();
        fTimer.reset();
    }
    fRunLoop = nullptr;
    fCenter = nullptr;
}

// A lookup started here usually answers after the flags below are read, so a new address is
// noticed at a later poll. A change is reported for differing flags only, not for a new address
// with the same flags.
bool Vun_Reachability::PollForChanges() {
    if (fRef.fKind == ReachabilityRef::kHostName &&
        Vun::HostRunLoop::Now() - fLastResolutionStart >= Vun::HostRunLoop::FromSeconds(kResolveInterval)) {
        StartResolution();
    }
    const uint32_t flags = reachabilityFlags();
    if (flags == fLastFlags) {
        return false;
    }
    // The base line moves before the post, so that an observer that polls again does not report
    // the same change twice.
    fLastFlags = flags;
    if (fCenter == nullptr) {
        return false;
    }
    // The centre may call back into an observer that lets go of this object.
    auto keepAlive = shared_from_this();
    fCenter->Post(kReachabilityChangedNotification, this);
    return true;
}

void Vun_Reachability::StartResolution() {
    if (fRef.fKind != ReachabilityRef::kHostName) {
        return;
    }
    {
        // At most one lookup runs for each object; a slow one makes later polls skip theirs
        // instead of piling up threads.
        std::lock_guard<std::mutex> guard(fResolution->fLock);
        if (fResolution->fInFlight) {
            return;
        }
        fResolution->fInFlight = true;
    }
    fLastResolutionStart = Vun::HostRunLoop::Now();
    // The worker holds only the shared answer and its own copies, so it may
    // outlive this object.
    std::shared_ptr<Resolution> resolution = fResolution;
    Resolver resolve = CurrentSystem().fResolve;
    std::string name = fRef.fHostName;
    // The lock is free again by now, and it has to be: a replaced fRun may run the job at once on
    // this thread, and the job takes the same lock, which cannot be taken twice.
    CurrentSystem().fRun([resolution, resolve, name]() {
        std::vector<sockaddr_storage> addresses;
        bool resolved = false;
        // A lookup that throws answers as one that found nothing.
        try {
            resolved = resolve(name, addresses);
        } catch (const std::exception& error) {
            Vun_LogPrintf("ERROR: looking up '%s' failed: %s\n", name.c_str(), error.what());
            addresses.clear();
        }
        // Taken only after the lookup, so that a reader never waits for the name service. Each
        // answer replaces the previous one whole, and one without addresses makes the name
        // unreachable.
        std::lock_guard<std::mutex> guard(resolution->fLock);
        resolution->fInFlight = false;
        resolution->fAnswered = true;
        resolution->fResolved = resolved;
        resolution->fAddresses = std::move(addresses);
    });
}

// False means only that a host name has no answer yet; true with flags of zero means known to be
// unreachable. Injected flags come before everything else.
bool Vun_Reachability::ReadFlags(uint32_t& flags) const {
    if (fInjectedFlags) {
        flags = *fInjectedFlags;
        return true;
    }
    if (fRef.fKind == ReachabilityRef::kAddress) {
        flags = FlagsForAddress(fRef.fAddress, CurrentSystem().fReadFacts());
        return true;
    }
    std::vector<sockaddr_storage> addresses;
    {
        std::lock_guard<std::mutex> guard(fResolution->fLock);
        if (!fResolution->fAnswered) {
            return false;
        }
        // Copied out, so that the facts are read and the addresses judged without holding up the
        // lookup thread.
        addresses = fResolution->fAddresses;
    }
    flags = 0;
    if (!addresses.empty()) {
        const NetworkFacts facts = CurrentSystem().fReadFacts();
        // The first address with any flags decides. On a machine with only an IPv4 default route,
        // a remote name's IPv6 address gives 0 and the loop goes on to its IPv4 address, which
        // gives kReachable.
        for (const auto& address : addresses) {
            flags = FlagsForAddress(address, facts);
            if (flags != 0) {
                break;
            }
        }
    }
    return true;
}

uint32_t Vun_Reachability::reachabilityFlags() const {
    uint32_t flags = 0;
    return ReadFlags(flags) ? flags : 0;
}

// FlagsForAddress() sets no more than the reachable, local and direct bits, so WWAN comes up here
// only through injected flags, and a wired link is told as WiFi like any other.
int Vun_Reachability::networkStatusForFlags(uint32_t flags) const {
    if ((flags & kReachable) == 0) {
        return kNotReachable;
    }
    if (key() == kLocalWiFiConnectionKey) {
        // For the local WiFi target, being reachable is not enough: without the direct bit the
        // answer is not reachable.
        return (flags & kIsDirect) != 0 ? kReachableViaWiFi : kNotReachable;
    }
    if ((flags & kIsWWAN) != 0) {
        return kReachableViaWWAN;
    }
    // The local and direct bits tell how the target is reached, not what a connection still needs,
    // so they are left out. Plain kReachable leaves 0 and means WiFi; transient together with
    // connection required, and nothing else, means not reachable.
    const uint32_t rest = flags & ~(kReachable | kIsLocalAddress | kIsDirect);
    if (rest == (kTransientConnection | kConnectionRequired)) {
        return kNotReachable;
    }
    if ((rest & kTransientConnection) != 0 || rest == 0 || (rest & kConnectionRequired) != 0) {
        return kReachableViaWiFi;
    }
    return kNotReachable;
}

int Vun_Reachability::currentReachabilityStatus() const {
    uint32_t flags = 0;
    return ReadFlags(flags) ? networkStatusForFlags(flags) : kNotReachable;
}

bool Vun_Reachability::isReachable() const { return currentReachabilityStatus() != kNotReachable; }
bool Vun_Reachability::isReachableViaWWAN() const { return currentReachabilityStatus() == kReachableViaWWAN; }
bool Vun_Reachability::isReachableViaWiFi() const { return currentReachabilityStatus() == kReachableViaWiFi; }

// The connection bits tested here and in the two methods below are not produced by
// FlagsForAddress(), so these answers turn true only with injected flags.
bool Vun_Reachability::isConnectionRequired() const {
    return (reachabilityFlags() & kConnectionRequired) != 0;
}

bool Vun_Reachability::isConnectionOnDemand() const {
    const uint32_t flags = reachabilityFlags();
    return (flags & kConnectionRequired) != 0 && (flags & (kConnectionOnTraffic | kConnectionOnDemand)) != 0;
}

bool Vun_Reachability::isInterventionRequired() const {
    const uint32_t flags = reachabilityFlags();
    return (flags & kConnectionRequired) != 0 && (flags & kInterventionRequired) != 0;
}

// Answers a copy made under the lock, so the caller's string stays whole if the key is set
// meanwhile.
std::string Vun_Reachability::key() const {
    std::lock_guard<std::mutex> guard(fKeyLock);
    return fKey;
}

void Vun_Reachability::setKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(fKeyLock);
    fKey = key;
}

std::string Vun_Reachability::originalKey() const {
    std::lock_guard<std::mutex> guard(fKeyLock);
    return fOriginalKey;
}

void Vun_Reachability::setOriginalKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(fKeyLock);
    fOriginalKey = key;
}

// Injected flags stand in for the measured ones until they are cleared; a running notifier notices
// the difference at its next poll and posts it as a change.
void Vun_Reachability::InjectFlags(uint32_t flags) { fInjectedFlags = flags; }
void Vun_Reachability::ClearInjectedFlags() { fInjectedFlags.reset(); }

Vun_Reachability::System Vun_Reachability::MachineSystem() {
    return System{ReadMachineFacts, ResolveWithSystem, RunOnDetachedThread};
}

// An empty function selects the machine's own, so a System with all three empty restores the
// normal behaviour.
void Vun_Reachability::SetSystem(const System& system) {
    const System machine = MachineSystem();
    System& current = CurrentSystem();
    current.fReadFacts = system.fReadFacts ? system.fReadFacts : machine.fReadFacts;
    current.fResolve = system.fResolve ? system.fResolve : machine.fResolve;
    current.fRun = system.fRun ? system.fRun : machine.fRun;
}

uint32_t Vun_Reachability::FlagsForAddress(const sockaddr_storage& address, const NetworkFacts& facts) {
    sockaddr_storage target = address;
    if (target.ss_family == AF_INET6) {
        in_addr v4{};
        // A mapped address is judged as IPv4, since the family tests below would otherwise pass
        // over the IPv4 interfaces.
        if (MappedV4(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, v4)) {
            target = sockaddr_storage{};
            auto& converted = reinterpret_cast<sockaddr_in&>(target);
            converted.sin_family = AF_INET;
            converted.sin_addr = v4;
        }
    }
    const uint32_t local = kReachable | kIsLocalAddress | kIsDirect;
    const uint32_t direct = kReachable | kIsDirect;
    bool viaDefaultRoute = false;
    if (target.ss_family == AF_INET) {
        const uint32_t value = ntohl(reinterpret_cast<const sockaddr_in&>(target).sin_addr.s_addr);
        if (value == 0) {
            return facts.fHasDefaultRouteV4 ? static_cast<uint32_t>(kReachable) : 0;
        }
        if ((value >> 24) == 127) {
            return local;
        }
        if ((value >> 16) == 0xA9FE) {
            // The link-local network is one hop away on any working link.
            return HasUsableInterface(facts, AF_INET) ? direct : 0;
        }
        viaDefaultRoute = facts.fHasDefaultRouteV4;
    } else if (target.ss_family == AF_INET6) {
        const in6_addr& value = reinterpret_cast<const sockaddr_in6&>(target).sin6_addr;
        if (IN6_IS_ADDR_UNSPECIFIED(&value)) {
            return facts.fHasDefaultRouteV6 ? static_cast<uint32_t>(kReachable) : 0;
        }
        if (IN6_IS_ADDR_LOOPBACK(&value)) {
            return local;
        }
        if (IN6_IS_ADDR_LINKLOCAL(&value)) {
            return HasUsableInterface(facts, AF_INET6) ? direct : 0;
        }
        viaDefaultRoute = facts.fHasDefaultRouteV6;
    } else {
        return 0;
    }
    size_t size = 0;
    const uint8_t* bytes = AddressBytes(target, size);
    // An interface that is up but not running still counts here, since the machine reaches its own
    // address without a working link.
    for (const auto& item : facts.fInterfaces) {
        if (!item.fIsUp || item.fAddress.ss_family != target.ss_family) {
            continue;
        }
        size_t itemSize = 0;
        const uint8_t* itemBytes = AddressBytes(item.fAddress, itemSize);
        if (std::memcmp(bytes, itemBytes, size) == 0) {
            return local;
        }
    }
    // A separate pass, so that an own address on a later interface is found before a subnet match
    // on an earlier one. The link has to be running now, and the mask must be of the target's
    // family because its bytes are read by that family.
    for (const auto& item : facts.fInterfaces) {
        if (!item.fIsUp || !item.fIsRunning || item.fIsLoopback || item.fAddress.ss_family != target.ss_family ||
            item.fNetmask.ss_family != target.ss_family) {
            continue;
        }
        size_t itemSize = 0;
        const uint8_t* itemBytes = AddressBytes(item.fAddress, itemSize);
        const uint8_t* maskBytes = AddressBytes(item.fNetmask, itemSize);
        if (SameSubnet(bytes, itemBytes, maskBytes, size)) {
            return direct;
        }
    }
    return viaDefaultRoute ? static_cast<uint32_t>(kReachable) : 0;
}
