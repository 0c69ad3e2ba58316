/*
 * Keeps a list of observers for each sensor key and switches the host's sensors to match.
 * AddObserver and RemoveObserver look the key up in a table of member functions. The add work runs
 * before the list grows and the remove work after it shrinks, so in both an empty list is the sign
 * to start or stop the sensor. News comes back through the Did... methods and
 * OrientationDidChange, which walk a copy of the list. Location and heading share one location
 * manager, with this object as its delegate.
 */
#include "Vun_KestroSystemResourceManager.h"

#include <algorithm>

namespace Vun {

KestroSystemResourceManager& KestroSystemResourceManager::SharedInstance() {
    // Made on first use and not deleted, so the delegate pointer and the orientation callback that
    // refer to it stay valid until the process ends.
    static KestroSystemResourceManager* sManager = new KestroSystemResourceManager();
    return *sManager;
}

KestroSystemResourceManager::KestroSystemResourceManager() = default;

const std::set<std::string>& KestroSystemResourceManager::ValidKeys() {
    static const std::set<std::string> sKeys{"Orientation", "Accelerometer", "Gyroscope", "Location", "Heading"};
    return sKeys;
}

const std::map<std::string, KestroSystemResourceManager::KeyWork>& KestroSystemResourceManager::WorkByKey() {
    using M = KestroSystemResourceManager;
    static const std::map<std::string, KeyWork> sWork{
        {"Orientation", {&M::AddOrientation, &M::RemoveOrientation}},
        {"Accelerometer", {&M::AddAccelerometer, &M::RemoveAccelerometer}},
        {"Gyroscope", {&M::AddGyroscope, &M::RemoveGyroscope}},
        {"Location", {&M::AddLocation, &M::RemoveLocation}},
        {"Heading", {&M::AddHeading, &M::RemoveHeading}},
    };
    return sWork;
}

bool KestroSystemResourceManager::ResourceAvailableForKey(const std::string& key) const {
    if (!ValidKeys().count(key)) {
        return false;
    }
    // Only the gyroscope is looked for; the other valid keys answer true without asking the
    // hardware.
    return key != "Gyroscope" || GetMotionManager().IsGyroAvailable();
}

const std::vector<KestroSystemResourceManager::Observer>* KestroSystemResourceManager::ObserversForKey(
    const std::string& key) {
    if (!ValidKeys().count(key)) {
        return nullptr;
    }
    // Makes an empty list for a valid key not used before, so the pointer is not null. Map
    // elements do not move, so it stays valid when other keys get lists, but its contents follow
    // later adds and removes.
    return &fObserversByKey[key];
}

bool KestroSystemResourceManager::HasObserversForKey(const std::string& key) {
    const std::vector<Observer>* observers = ObserversForKey(key);
    return observers && !observers->empty();
}

void KestroSystemResourceManager::AddObserver(const Observer& observer, const std::string& key) {
    auto work = WorkByKey().find(key);
    // A null observer is turned away here, so the key's work and the fan-out can call observers
    // without a check.
    if (!observer || work == WorkByKey().end() || !work->second.fAdd) {
        return;
    }
    (this->*work->second.fAdd)(observer);
    // The list takes an observer once, so a single RemoveObserver takes it out however often it
    // was added.
    std::vector<Observer>& observers = fObserversByKey[key];
    if (std::find(observers.begin(), observers.end(), observer) == observers.end()) {
        observers.push_back(observer);
    }
}

void KestroSystemResourceManager::RemoveObserver(const Observer& observer, const std::string& key) {
    auto work = WorkByKey().find(key);
    if (!observer || work == WorkByKey().end() || !work->second.fRemove) {
        return;
    }
    // The observer stays alive for the remove work even when the set held
    // its last reference.
    const Observer keep = observer;
    // Erased before the remove work, which tests for an empty list to decide whether the sensor
    // stops.
    std::vector<Observer>& observers = fObserversByKey[key];
    observers.erase(std::remove(observers.begin(), observers.end(), keep), observers.end());
    (this->*work->second.fRemove)(keep);
}

void KestroSystemResourceManager::RemoveObserversForKey(const std::string& key) {
    auto work = WorkByKey().find(key);
    if (work == WorkByKey().end() || !work->second.fRemove) {
        return;
    }
    // The swap empties the key's list first, so the remove work finds no observers left. The local
    // list keeps the observers alive and is not disturbed if one of them adds or removes observers
    // during the loop.
    std::vector<Observer> former;
    former.swap(fObserversByKey[key]);
    for (const Observer& observer : former) {
        (this->*work->second.fRemove)(observer);
    }
}

void KestroSystemResourceManager::RemoveObservers() {
    for (const std::string& key : ValidKeys()) {
        RemoveObserversForKey(key);
    }
}

void KestroSystemResourceManager::RequestAuthorizationLocation() {
    HostLocationManager& manager = GetLocationManager();
    if (fBackgroundLocation) {
        manager.SetAllowsBackgroundLocationUpdates(true);
    }
    // Only an undecided status leads to a request; a decision already made is left as it is.
    if (manager.GetAuthorizationStatus() == HostLocationManager::kNotDetermined) {
        manager.RequestWhenInUseAuthorization();
    }
}

// ----------------------------------------------------------------------------
// Per-key work. Each sees the key's observers before the observer joins, or
// after it left.

void KestroSystemResourceManager::AddOrientation(const Observer&) {
    if (!HasObserversForKey("Orientation")) {
        HostDeviceOrientation& device = HostDeviceOrientation::Shared();
        device.SetObserver([this]() { OrientationDidChange(); });
        device.BeginGeneratingNotifications();
    }
}

void KestroSystemResourceManager::RemoveOrientation(const Observer&) {
    if (!HasObserversForKey("Orientation")) {
        HostDeviceOrientation::Shared().EndGeneratingNotifications();
    }
}

void KestroSystemResourceManager::AddGyroscope(const Observer& observer) {
    // Without a gyroscope no sensor starts and the observer is not told to poll, but AddObserver
    // still lists it.
    if (!ResourceAvailableForKey("Gyroscope")) {
        return;
    }
    if (!HasObserversForKey("Gyroscope")) {
        GetMotionManager().StartGyroUpdates();
    }
    // Done for each added observer, not just the first: the sensor is shared, while polling is the
    // observer's own.
    if (observer->RespondsToPolling()) {
        observer->StartPolling();
    }
}

void KestroSystemResourceManager::RemoveGyroscope(const Observer& observer) {
    if (!ResourceAvailableForKey("Gyroscope")) {
        return;
    }
    if (!HasObserversForKey("Gyroscope")) {
        GetMotionManager().StopGyroUpdates();
    }
    if (observer->RespondsToPolling()) {
        observer->StopPolling();
    }
}

void KestroSystemResourceManager::AddLocation(const Observer&) {
    if (!HasObserversForKey("Location")) {
        RequestAuthorizationLocation();
        HostLocationManager& manager = GetLocationManager();
        // Set before the updates start, so news sent during the start call already has a receiver.
        manager.SetDelegate(this);
        manager.SetDesiredAccuracy(0.0);
        manager.StartUpdatingLocation();
    }
}

void KestroSystemResourceManager::RemoveLocation(const Observer&) {
    if (!HasObserversForKey("Location")) {
        // The delegate stays set, because heading news arrives through the same one.
        GetLocationManager().StopUpdatingLocation();
    }
}

void KestroSystemResourceManager::AddHeading(const Observer&) {
    if (!HasObserversForKey("Heading")) {
        HostLocationManager& manager = GetLocationManager();
        manager.SetDelegate(this);
        if (manager.IsHeadingAvailable()) {
            manager.StartUpdatingHeading();
        }
    }
}

void KestroSystemResourceManager::RemoveHeading(const Observer&) {
    HostLocationManager& manager = GetLocationManager();
    // The same availability test as in AddHeading, so a heading that could not be started is not
    // stopped either.
    if (!HasObserversForKey("Heading") && manager.IsHeadingAvailable()) {
        manager.StopUpdatingHeading();
    }
}

// ----------------------------------------------------------------------------
// Fan-out

std::vector<KestroSystemResourceManager::Observer> KestroSystemResourceManager::Snapshot(const std::string& key) {
    // The copy holds shared pointers: an observer removed while the news goes round stays alive
    // and still gets it.
    return fObserversByKey[key];
}

void KestroSystemResourceManager::DidUpdateLocation(const HostLocation& location, const HostLocation& previous) {
    for (const Observer& observer : Snapshot("Location")) {
        observer->DidUpdateLocation(location, previous);
    }
}

// The location manager serves two keys, but errors and authorization changes go to the "Location"
// observers; one registered just for "Heading" gets neither.
void KestroSystemResourceManager::DidFailWithError(int code, const std::string& description) {
    for (const Observer& observer : Snapshot("Location")) {
        observer->DidFailWithError(code, description);
    }
}

void KestroSystemResourceManager::DidChangeAuthorizationStatus(int status) {
    for (const Observer& observer : Snapshot("Location")) {
        observer->DidChangeAuthorizationStatus(status);
    }
}

void KestroSystemResourceManager::DidUpdateHeading(const HostHeading& heading) {
    for (const Observer& observer : Snapshot("Heading")) {
        observer->DidUpdateHeading(heading);
    }
}

void KestroSystemResourceManager::OrientationDidChange() {
    for (const Observer& observer : Snapshot("Orientation")) {
        observer->DidOrientationChange();
    }
}

} // namespace Vun
