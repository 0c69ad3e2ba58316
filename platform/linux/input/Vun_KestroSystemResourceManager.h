// The process-wide owner of the sensors: observers register per sensor key
// ("Orientation", "Accelerometer", "Gyroscope", "Location", "Heading"); a
// sensor starts when its first observer arrives and stops when its last one
// leaves, and location, heading and orientation news fan out to the
// observers. Main thread only.
#pragma once

#include "Vun_HostSensors.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vun {

// What a view registers with the manager. Every method is optional; the
// Responds... answers say which ones an observer has.
class MKestroSensorObserver : public MHostLocationDelegate {
public:
    virtual void DidOrientationChange() {}
    // The gyroscope observer's polling switch.
    virtual bool RespondsToPolling() const { return false; }
    virtual void StartPolling() {}
    virtual void StopPolling() {}
};

class KestroSystemResourceManager : private MHostLocationDelegate {
public:
    using Observer = std::shared_ptr<MKestroSensorObserver>;

    static KestroSystemResourceManager& SharedInstance();
    static const std::set<std::string>& ValidKeys();

    // False for an invalid key; for "Gyroscope" whether the machine has one.
    bool ResourceAvailableForKey(const std::string& key) const;
    // The key's observers; null for an invalid key.
    const std::vector<Observer>* ObserversForKey(const std::string& key);
    bool HasObserversForKey(const std::string& key);
    // An observer is kept once per key however often it is added; the
    // sensor work runs before it joins and after it leaves. Invalid keys
    // are ignored.
    void AddObserver(const Observer& observer, const std::string& key);
    void RemoveObserver(const Observer& observer, const std::string& key);
    void RemoveObserversForKey(const std::string& key);
    void RemoveObservers();
    // Asks for location access once (background use when the information
    // list's "UIBackgroundModes" holds "location").
    void RequestAuthorizationLocation();
    // Whether the information list allows background location; set by the
    // application at launch.
    void SetBackgroundLocation(bool allowed) { fBackgroundLocation = allowed; }

    HostLocationManager& GetLocationManager() const { return HostLocationManager::Shared(); }
    HostMotionManager& GetMotionManager() const { return HostMotionManager::Shared(); }

private:
    KestroSystemResourceManager();

    using Work = void (KestroSystemResourceManager::*)(const Observer&);
    struct KeyWork {
        Work fAdd = nullptr;
        Work fRemove = nullptr;
    };
    static const std::map<std::string, KeyWork>& WorkByKey();

    void AddOrientation(const Observer& observer);
    void RemoveOrientation(const Observer& observer);
    void AddAccelerometer(const Observer&) {}
    void RemoveAccelerometer(const Observer&) {}
    void AddGyroscope(const Observer& observer);
    void RemoveGyroscope(const Observer& observer);
    void AddLocation(const Observer& observer);
    void RemoveLocation(const Observer& observer);
    void AddHeading(const Observer& observer);
    void RemoveHeading(const Observer& observer);

    // The location manager's news, to a copy of the key's observers: one
    // added while the news goes round does not get the same news.
    void DidUpdateLocation(const HostLocation& location, const HostLocation& previous) override;
    void DidFailWithError(int code, const std::string& description) override;
    void DidChangeAuthorizationStatus(int status) override;
    void DidUpdateHeading(const HostHeading& heading) override;
    void OrientationDidChange();
    std::vector<Observer> Snapshot(const std::string& key);

    std::map<std::string, std::vector<Observer>> fObserversByKey;
    bool fBackgroundLocation = false;
};

} // namespace Vun
