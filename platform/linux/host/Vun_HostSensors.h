// The machine's sensors as the platform layer sees them: one motion manager
// (accelerometer samples, the gyroscope's latest reading), one location
// manager (positions, headings, errors, authorisation) and the device's
// physical orientation. Each is process-wide, used on the main thread only,
// and fed by whatever the host has: scripted samples in headless runs, a game
// controller's sensors or a fixed position on a desktop.
//
//   HostMotionManager& motion = HostMotionManager::Shared();
//   motion.SetAccelerometerDelegate(&delegate);     // receives samples
//   motion.DeliverAcceleration({0, 0, -1, 0.5});    // the host's source
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vun {

// One accelerometer sample in g, with the sensor's time stamp in seconds.
struct HostAcceleration {
    double fX = 0.0;
    double fY = 0.0;
    double fZ = 0.0;
    double fTimestamp = 0.0;
};

// One gyroscope reading in radians per second; time stamp 0 means none yet.
struct HostRotationRate {
    double fX = 0.0;
    double fY = 0.0;
    double fZ = 0.0;
    double fTimestamp = 0.0;
};

class MHostAccelerometerDelegate {
public:
    virtual ~MHostAccelerometerDelegate() = default;
    virtual void DidAccelerate(const HostAcceleration& sample) = 0;
};

class HostMotionManager {
public:
    static HostMotionManager& Shared();

    // Null: samples are dropped.
    void SetAccelerometerDelegate(MHostAccelerometerDelegate* delegate) { fAccelerometerDelegate = delegate; }
    MHostAccelerometerDelegate* GetAccelerometerDelegate() const { return fAccelerometerDelegate; }
    double GetAccelerometerUpdateInterval() const { return fAccelerometerInterval; }
    void SetAccelerometerUpdateInterval(double seconds) { fAccelerometerInterval = seconds; }
    // The host's source: hands the sample to the delegate.
    void DeliverAcceleration(const HostAcceleration& sample);

    bool IsGyroAvailable() const { return fGyroAvailable; }
    void SetGyroAvailable(bool available) { fGyroAvailable = available; }
    double GetGyroUpdateInterval() const { return fGyroInterval; }
    void SetGyroUpdateInterval(double seconds) { fGyroInterval = seconds; }
    void StartGyroUpdates() { fGyroActive = fGyroAvailable; }
    void StopGyroUpdates();
    bool IsGyroActive() const { return fGyroActive; }
    // The latest reading while updates run (time stamp 0 when none).
    const HostRotationRate& GetGyroData() const { return fGyroData; }
    // The host's source; ignored while updates are off.
    void DeliverRotationRate(const HostRotationRate& data);

    // Back to the state of a new process (tests).
    void Reset();

private:
    MHostAccelerometerDelegate* fAccelerometerDelegate = nullptr;
    double fAccelerometerInterval = 0.1;
    bool fGyroAvailable = false;
    bool fGyroActive = false;
    double fGyroInterval = 0.1;
    HostRotationRate fGyroData;
};

struct HostLocation {
    double fLatitude = 0.0;
    double fLongitude = 0.0;
    double fAltitude = 0.0;
    // Metres; negative means the position is not valid.
    double fHorizontalAccuracy = 0.0;
    double fSpeed = -1.0;
    double fCourse = -1.0;
    // Seconds since 1970.
    double fTimestamp = 0.0;
};

struct HostHeading {
    double fTrueHeading = 0.0;      // degrees from geographic north
    double fMagneticHeading = 0.0;  // degrees from magnetic north
};

// Every method optional.
class MHostLocationDelegate {
public:
    virtual ~MHostLocationDelegate() = default;
    virtual void DidUpdateLocation(const HostLocation& location, const HostLocation& previous) {}
    virtual void DidFailWithError(int code, const std::string& description) {}
    virtual void DidChangeAuthorizationStatus(int status) {}
    virtual void DidUpdateHeading(const HostHeading& heading) {}
};

class HostLocationManager {
public:
    enum AuthorizationStatus {
        kNotDetermined = 0,
        kRestricted = 1,
        kDenied = 2,
        kAuthorizedAlways = 3,
        kAuthorizedWhenInUse = 4,
    };
    // Error codes of DidFailWithError.
    enum ErrorCode {
        kErrorLocationUnknown = 0,
        kErrorDenied = 1,
        kErrorHeadingFailure = 3,
    };

    static HostLocationManager& Shared();

    void SetDelegate(MHostLocationDelegate* delegate) { fDelegate = delegate; }
    MHostLocationDelegate* GetDelegate() const { return fDelegate; }

    // Whether the machine's location services are on at all (a user may
    // switch them off for every application); on unless the host says so.
    bool LocationServicesEnabled() const { return fServicesEnabled; }
    void SetLocationServicesEnabled(bool enabled) { fServicesEnabled = enabled; }

    int GetAuthorizationStatus() const { return fStatus; }
    // The host's answer to a request (the user's choice on a device); tells
    // the delegate when it changes.
    void SetAuthorizationStatus(int status);
    // A desktop has nobody to ask: a status not yet determined becomes
    // "when in use", unless the host has set one.
    void RequestWhenInUseAuthorization();
    void SetAllowsBackgroundLocationUpdates(bool allows) { fAllowsBackground = allows; }
    bool GetAllowsBackgroundLocationUpdates() const { return fAllowsBackground; }

    double GetDesiredAccuracy() const { return fDesiredAccuracy; }
    void SetDesiredAccuracy(double meters) { fDesiredAccuracy = meters; }
    // Metres a position must move before it is reported again; 0 or less:
    // every position.
    double GetDistanceFilter() const { return fDistanceFilter; }
    void SetDistanceFilter(double meters) { fDistanceFilter = meters; }

    void StartUpdatingLocation();
    void StopUpdatingLocation() { fUpdatingLocation = false; }
    bool IsUpdatingLocation() const { return fUpdatingLocation; }
    bool IsHeadingAvailable() const { return fHeadingAvailable; }
    void SetHeadingAvailable(bool available) { fHeadingAvailable = available; }
    void StartUpdatingHeading();
    void StopUpdatingHeading() { fUpdatingHeading = false; }
    bool IsUpdatingHeading() const { return fUpdatingHeading; }

    // The host's source. A position reaches the delegate while updates run
    // and it moved at least the distance filter from the last one reported;
    // a heading while heading updates run; an error while either runs.
    void DeliverLocation(const HostLocation& location);
    void DeliverHeading(const HostHeading& heading);
    void DeliverError(int code, const std::string& description);

    // A machine without a positioning service (a desktop) stands at a fixed
    // position, when one is set. With fixed serving on, each start of
    // location updates is answered at the next ServeFixed: the position,
    // or without one an access-denied error; heading updates get the fixed
    // heading, and there is no heading without one.
    struct FixedPosition {
        HostLocation fLocation;
        std::optional<double> fHeading;  // degrees, geographic and magnetic
    };
    void SetServesFixed(bool serves);
    bool GetServesFixed() const { return fServesFixed; }
    void SetFixedPosition(std::optional<FixedPosition> position);
    const std::optional<FixedPosition>& GetFixedPosition() const { return fFixed; }
    // "LAT,LON[,ALTITUDE[,HEADING]]" (degrees, metres); nothing for text
    // that is not that.
    static std::optional<FixedPosition> ParseFixedPosition(const std::string& text);
    // A desktop host's set-up: fixed serving on, at the position the
    // environment's KESTRO_LOCATION gives (a warning for text that is not
    // one).
    void ServeEnvironmentPosition();
    // Answers the starts since the last call; a position is stamped with
    // timestamp (seconds since 1970, the host's clock).
    void ServeFixed(double timestamp);
    static const char kNoPositionMessage[];

    // The last position reported, else the fixed position; nothing when
    // neither is known.
    std::optional<HostLocation> GetLastKnownLocation() const {
        if (fHasReported) {
            return fLastReported;
        }
        if (fFixed) {
            return fFixed->fLocation;
        }
        return std::nullopt;
    }

    // Great-circle distance in metres.
    static double DistanceBetween(const HostLocation& a, const HostLocation& b);

    // Back to the state of a new process (tests).
    void Reset();

private:
    MHostLocationDelegate* fDelegate = nullptr;
    bool fServicesEnabled = true;
    int fStatus = kNotDetermined;
    bool fAllowsBackground = false;
    double fDesiredAccuracy = 0.0;
    double fDistanceFilter = 0.0;
    bool fUpdatingLocation = false;
    bool fHeadingAvailable = true;
    bool fUpdatingHeading = false;
    bool fHasReported = false;
    HostLocation fLastReported;
    bool fServesFixed = false;
    std::optional<FixedPosition> fFixed;
    bool fLocationPending = false;
    bool fHeadingPending = false;
};

// The device's physical orientation, in the device's own numbering: 0
// unknown, 1 portrait, 2 upside down, 3 landscape left, 4 landscape right, 5
// face up, 6 face down.
class HostDeviceOrientation {
public:
    static HostDeviceOrientation& Shared();

    // Counted: notifications run while any begin is not yet ended.
    void BeginGeneratingNotifications() { ++fGenerating; }
    void EndGeneratingNotifications();
    bool IsGeneratingNotifications() const { return fGenerating > 0; }
    // 0 while notifications are off.
    int GetOrientation() const { return fGenerating > 0 ? fOrientation : 0; }
    // How the device is held, observed or not.
    int GetHeldOrientation() const { return fOrientation; }
    // The host's source: a change calls the observer while notifications run.
    void SetOrientation(int orientation);
    void SetObserver(std::function<void()> observer) { fObserver = std::move(observer); }

    void Reset();

private:
    int fGenerating = 0;
    int fOrientation = 1;
    std::function<void()> fObserver;
};

} // namespace Vun
