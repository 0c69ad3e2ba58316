/*
 * Keeps the state of three process-wide sensor objects and decides which host readings reach a
 * delegate or observer. Callbacks run synchronously inside the call that delivers the reading.
 * With fixed serving on, starting updates only sets a pending flag; the next ServeFixed answers it
 * through the same Deliver methods a live source uses. A start copies fServesFixed into that flag,
 * so serving has to be on before updates start.
 */
#include "Vun_HostSensors.h"

#include "Vun_Log.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace Vun {

// ----------------------------------------------------------------------------
// Motion

HostMotionManager& HostMotionManager::Shared() {
    // Never deleted, so the object stays usable while other statics are destroyed at exit.
    static HostMotionManager* sManager = new HostMotionManager();
    return *sManager;
}

void HostMotionManager::DeliverAcceleration(const HostAcceleration& sample) {
    if (fAccelerometerDelegate) {
        fAccelerometerDelegate->DidAccelerate(sample);
    }
}

void HostMotionManager::StopGyroUpdates() {
    fGyroActive = false;
    // A reading from before the stop is stale when updates start again.
    fGyroData = HostRotationRate();
}

void HostMotionManager::DeliverRotationRate(const HostRotationRate& data) {
    if (fGyroActive) {
        fGyroData = data;
    }
}

// Assigns in place, so references obtained from Shared() stay valid, while the delegate is
// forgotten along with the readings.
void HostMotionManager::Reset() {
    *this = HostMotionManager();
}

// ----------------------------------------------------------------------------
// Location

HostLocationManager& HostLocationManager::Shared() {
    static HostLocationManager* sManager = new HostLocationManager();
    return *sManager;
}

void HostLocationManager::SetAuthorizationStatus(int status) {
    if (status == fStatus) {
        return;
    }
    // Stored before the call, so a delegate that asks for the status sees the new one, and setting
    // the same value again from the callback ends at the check above.
    fStatus = status;
    if (fDelegate) {
        fDelegate->DidChangeAuthorizationStatus(status);
    }
}

void HostLocationManager::RequestWhenInUseAuthorization() {
    if (fStatus == kNotDetermined) {
        SetAuthorizationStatus(kAuthorizedWhenInUse);
    }
}

const char HostLocationManager::kNoPositionMessage[] =
    "No position is known for this machine: set KESTRO_LOCATION to \"latitude,longitude\" or add KestroLocation "
    "to the game's Info.json";

void HostLocationManager::StartUpdatingLocation() {
    // A repeated start while updates run changes nothing: the distance filter keeps its reference
    // position and no second fixed answer is queued. Only a stop followed by a start does that.
    if (!fUpdatingLocation) {
        fUpdatingLocation = true;
        fHasReported = false;
        fLocationPending = fServesFixed;
    }
}

void HostLocationManager::StartUpdatingHeading() {
    if (!fUpdatingHeading && fHeadingAvailable) {
        fUpdatingHeading = true;
        fHeadingPending = fServesFixed;
    }
}

void HostLocationManager::SetServesFixed(bool serves) {
    fServesFixed = serves;
    // Overwrites whatever SetHeadingAvailable set. Turning serving off makes headings available
    // again.
    fHeadingAvailable = !serves || (fFixed && fFixed->fHeading);
}

void HostLocationManager::SetFixedPosition(std::optional<FixedPosition> position) {
    fFixed = std::move(position);
    // With serving off the position is only stored; SetServesFixed derives the availability when
    // serving is turned on.
    if (fServesFixed) {
        fHeadingAvailable = fFixed && fFixed->fHeading;
    }
}

std::optional<HostLocationManager::FixedPosition> HostLocationManager::ParseFixedPosition(const std::string& text) {
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    int count = 0;
    const char* p = text.c_str();
    while (count < 4) {
        char* end = nullptr;
        values[count] = std::strtod(p, &end);
        // No progress means an empty or non-numeric field, as after the comma in "52.5,". The
        // finite check refuses "nan", "inf" and values too large for a double.
        if (end == p || !std::isfinite(values[count])) {
            return std::nullopt;
        }
        ++count;
        p = end;
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        if (*p != ',') {
            return std::nullopt;
        }
        ++p;
    }
    // Text left after four values means a fifth, as in "1,2,3,4,5". "52.5, 13.4, 30" passes with
    // count 3: altitude 30 and no heading, since strtod skips the blank after each comma.
    if (count < 2 || *p != '\0' || std::fabs(values[0]) > 90.0 || std::fabs(values[1]) > 180.0) {
        return std::nullopt;
    }
    FixedPosition position;
    position.fLocation.fLatitude = values[0];
    position.fLocation.fLongitude = values[1];
    position.fLocation.fAltitude = values[2];
    position.fLocation.fHorizontalAccuracy = 0.0;
    if (count == 4) {
        position.fHeading = values[3];
    }
    return position;
}

void HostLocationManager::ServeEnvironmentPosition() {
    SetServesFixed(true);
    if (const char* fixed = std::getenv("KESTRO_LOCATION")) {
        // Unreadable text clears a position set earlier, whereas an unset variable leaves it
        // alone.
        SetFixedPosition(ParseFixedPosition(fixed));
        if (!fFixed) {
            Vun_LogPrintf("WARNING: KESTRO_LOCATION \"%s\" is not \"latitude,longitude[,altitude[,heading]]\"", fixed);
        }
    }
}

void HostLocationManager::ServeFixed(double timestamp) {
    if (fLocationPending && fUpdatingLocation) {
        // Cleared before the delegate runs: if the callback stops and restarts updates, the flag
        // it sets must survive for the next ServeFixed.
        fLocationPending = false;
        if (fFixed) {
            // Lets the fixed position through the distance filter even when another position was
            // reported since the start.
            fHasReported = false;
            HostLocation location = fFixed->fLocation;
            location.fTimestamp = timestamp;
            DeliverLocation(location);
        } else {
            DeliverError(kErrorDenied, kNoPositionMessage);
        }
    }
    if (fHeadingPending && fUpdatingHeading) {
        fHeadingPending = false;
        if (fFixed && fFixed->fHeading) {
            DeliverHeading(HostHeading{*fFixed->fHeading, *fFixed->fHeading});
        }
    }
}

double HostLocationManager::DistanceBetween(const HostLocation& a, const HostLocation& b) {
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double dLat = (b.fLatitude - a.fLatitude) * kRadians;
    const double dLon = (b.fLongitude - a.fLongitude) * kRadians;
    // Haversine formula. One degree of latitude gives h of about 0.0000762 and a distance of about
    // 111195 metres.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.fLatitude * kRadians) * std::cos(b.fLatitude * kRadians) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    // Rounding can push h just above 1, for which asin would return NaN.
    return 2.0 * kEarthRadius * std::asin(std::sqrt(std::fmin(1.0, h)));
}

void HostLocationManager::DeliverLocation(const HostLocation& location) {
    if (!fUpdatingLocation) {
        return;
    }
    // Measured from the last reported position, not the last received, so small moves add up: with
    // a filter of 10 and steps of 4 metres along a line, 4 and 8 are dropped and 12 is reported.
    if (fHasReported && fDistanceFilter > 0.0 && DistanceBetween(fLastReported, location) < fDistanceFilter) {
        return;
    }
    // Taken before fLastReported is overwritten. The first report after a start passes the
    // position as its own predecessor.
    const HostLocation previous = fHasReported ? fLastReported : location;
    fLastReported = location;
    fHasReported = true;
    if (fDelegate) {
        fDelegate->DidUpdateLocation(location, previous);
    }
}

void HostLocationManager::DeliverHeading(const HostHeading& heading) {
    if (fUpdatingHeading && fDelegate) {
        fDelegate->DidUpdateHeading(heading);
    }
}

void HostLocationManager::DeliverError(int code, const std::string& description) {
    if ((fUpdatingLocation || fUpdatingHeading) && fDelegate) {
        fDelegate->DidFailWithError(code, description);
    }
}

void HostLocationManager::Reset() {
    *this = HostLocationManager();
}

// ----------------------------------------------------------------------------
// Device orientation

HostDeviceOrientation& HostDeviceOrientation::Shared() {
    static HostDeviceOrientation* sOrientation = new HostDeviceOrientation();
    return *sOrientation;
}

void HostDeviceOrientation::EndGeneratingNotifications() {
    // A surplus end is ignored; a negative count would swallow the next begin.
    if (fGenerating > 0) {
        --fGenerating;
    }
}

void HostDeviceOrientation::SetOrientation(int orientation) {
    if (orientation == fOrientation) {
        return;
    }
    fOrientation = orientation;
    // The orientation is stored even while notifications are off, but a change made then is not
    // announced when they begin.
    if (fGenerating > 0 && fObserver) {
        // The observer may replace itself while it runs.
        std::function<void()> observer = fObserver;
        observer();
    }
}

void HostDeviceOrientation::Reset() {
    *this = HostDeviceOrientation();
}

} // namespace Vun
