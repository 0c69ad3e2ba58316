// Events of the application's life and of the device's sensors: URL opening,
// orientation, resize, memory warnings, notifications, accelerometer,
// gyroscope, location and heading. All go to the Runtime object's listeners.
#pragma once

#include "Vun_Event.h"
#include "Vun_SystemEvent.h"

#include <cstdint>

namespace Vun {

class PlatformInputDevice;

// "system" with the type "applicationOpen": the URL the application was asked
// to open and, from a command line, its arguments and directory.
class SystemOpenEvent : public SystemEvent {
public:
    explicit SystemOpenEvent(const char* url);

    void SetCommandLineArgs(int32_t count, const char* const* args)
    {
        fCommandLineArgCount = count;
        fCommandLineArgs = args;
    }
    void SetCommandLineDir(const char* directory) { fCommandLineDir = directory; }

    int Push(lua_State* L) const override;

private:
    const char* fUrl;
    const char* fCommandLineDir;
    const char* const* fCommandLineArgs;
    int32_t fCommandLineArgCount;
};

// "orientation": the new interface orientation and the turn from the previous one.
class OrientationEvent : public VirtualEventBase {
public:
    static const char kName[];
    OrientationEvent(int type, int previous) : fType(static_cast<uint8_t>(type)), fPrevious(static_cast<uint8_t>(previous)) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    uint8_t fType;
    uint8_t fPrevious;
};

class ResizeEvent : public VirtualEventBase {
public:
    static const char kName[];
    const char* Name() const override { return kName; }
};

class WindowStateEvent : public VirtualEventBase {
public:
    static const char kName[];
    explicit WindowStateEvent(bool foreground) : fForeground(foreground) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    bool fForeground;
};

class MemoryWarningEvent : public VirtualEventBase {
public:
    static const char kName[];
    const char* Name() const override { return kName; }
};

class AppNotificationEvent : public VirtualEventBase {
public:
    static const char kName[];
    enum Type { kLocal = 0, kRemote = 1, kRemoteRegistration = 2 };
    enum ApplicationState { kBackground = 0, kActive = 1, kInactive = 2 };

    AppNotificationEvent(int type, int applicationState)
        : fType(static_cast<uint8_t>(type)), fApplicationState(static_cast<uint8_t>(applicationState))
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    uint8_t fType;
    uint8_t fApplicationState;
};

// "accelerometer": filtered gravity, the instant change and the raw sample
// (each x, y, z; borrowed), whether it was a shake, and the sample interval.
class AccelerometerEvent : public VirtualEventBase {
public:
    static const char kName[];
    AccelerometerEvent(const double* gravity, const double* instant, const double* raw, bool isShake,
                       PlatformInputDevice* device, double deltaTime)
        : fGravity(gravity), fInstant(instant), fRaw(raw), fIsShake(isShake), fDeltaTime(deltaTime), fDevice(device)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    const double* fGravity;
    const double* fInstant;
    const double* fRaw;
    bool fIsShake;
    double fDeltaTime;
    PlatformInputDevice* fDevice;
};

class GyroscopeEvent : public VirtualEventBase {
public:
    static const char kName[];
    GyroscopeEvent(PlatformInputDevice* device, double xRotation, double yRotation, double zRotation, double deltaTime)
        : fXRotation(xRotation), fYRotation(yRotation), fZRotation(zRotation), fDeltaTime(deltaTime), fDevice(device)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    double fXRotation;
    double fYRotation;
    double fZRotation;
    double fDeltaTime;
    PlatformInputDevice* fDevice;
};

// "location": a position (when the accuracy is not negative) or an error.
class LocationEvent : public VirtualEventBase {
public:
    static const char kName[];
    LocationEvent(double latitude, double longitude, double altitude, double accuracy, double speed,
                  double direction, double time);
    LocationEvent(const char* errorMessage, int32_t errorCode);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    const char* fErrorMessage;
    int32_t fErrorCode;
    double fLatitude;
    double fLongitude;
    double fAltitude;
    double fAccuracy;
    double fSpeed;
    double fDirection;
    double fTime;
};

class HeadingEvent : public VirtualEventBase {
public:
    static const char kName[];
    HeadingEvent(double geographic, double magnetic) : fGeographic(geographic), fMagnetic(magnetic) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    double fGeographic;
    double fMagnetic;
};

} // namespace Vun
