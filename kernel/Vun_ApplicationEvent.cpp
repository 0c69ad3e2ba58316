/*
 * Turns application and sensor events into Lua event tables. Each Push here lets its base class
 * push the table, sets its own fields on it and returns 1 with the table still on top. Events
 * without extra fields, such as resize, define just their name. Text, vectors and argument lists
 * are held as borrowed pointers, so they must stay valid until Push has run.
 */
#include "Vun_ApplicationEvent.h"

#include "Vun_DeviceOrientation.h"
#include "Vun_EventFields.h"
#include "Vun_PlatformInputDevice.h"

namespace Vun {

using namespace EventFields;

SystemOpenEvent::SystemOpenEvent(const char* url)
    : SystemEvent(kOnAppOpen), fUrl(url), fCommandLineDir(nullptr), fCommandLineArgs(nullptr), fCommandLineArgCount(0)
{
}

int SystemOpenEvent::Push(lua_State* L) const
{
    SystemEvent::Push(L);
    SetString(L, "url", fUrl);
    // Always a table, so that scripts can walk it without a test.
    const int count = (fCommandLineArgs && fCommandLineArgCount > 0) ? fCommandLineArgCount : 0;
    // A null list or a negative count gives an empty table.
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i)
    {
        // A null argument becomes an empty string, since a nil would leave a hole and make the
        // table's length unreliable. Argument 0 goes to Lua index 1.
        lua_pushstring(L, fCommandLineArgs[i] ? fCommandLineArgs[i] : "");
        lua_rawseti(L, -2, i + 1);
    }
    // This pops the argument table, so the event is on top again for the next field.
    lua_setfield(L, -2, "commandLineArgs");
    SetString(L, "commandLineDir", fCommandLineDir);
    return 1;
}

const char OrientationEvent::kName[] = "orientation";

int OrientationEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "type", DeviceOrientation::StringForType(fType));
    // The sign is the reverse of CalculateRotation's: portrait to landscapeRight is 90 there and
    // -90 here. When either side is not an interface orientation, such as faceUp, the delta is 0.
    SetInteger(L, "delta", -DeviceOrientation::CalculateRotation(fPrevious, fType));
    return 1;
}

const char ResizeEvent::kName[] = "resize";

const char WindowStateEvent::kName[] = "windowState";

int WindowStateEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "phase", fForeground ? "foreground" : "background");
    return 1;
}

const char MemoryWarningEvent::kName[] = "memoryWarning";

const char AppNotificationEvent::kName[] = "notification";

int AppNotificationEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    // Values outside the named ones fall through to "local" here and to "background" below.
    SetString(L, "type", fType == kRemote ? "remote" : fType == kRemoteRegistration ? "remoteRegistration" : "local");
    SetString(L, "applicationState",
              fApplicationState == kActive ? "active" : fApplicationState == kInactive ? "inactive" : "background");
    return 1;
}

namespace {

void SetDevice(lua_State* L, PlatformInputDevice* device)
{
    // Without a device the key is left out, and a script reads nil.
    if (device)
    {
        device->PushTo(L);
        lua_setfield(L, -2, "device");
    }
}

void SetVector(lua_State* L, const char* xKey, const char* yKey, const char* zKey, const double* v)
{
    // A missing vector is reported as zeros, so scripts can do arithmetic on the fields without
    // testing for nil.
    static const double kZero[3] = {0.0, 0.0, 0.0};
    if (!v) v = kZero;
    SetNumber(L, xKey, v[0]);
    SetNumber(L, yKey, v[1]);
    SetNumber(L, zKey, v[2]);
}

} // namespace

const char AccelerometerEvent::kName[] = "accelerometer";

int AccelerometerEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetVector(L, "xGravity", "yGravity", "zGravity", fGravity);
    SetVector(L, "xInstant", "yInstant", "zInstant", fInstant);
    SetVector(L, "xRaw", "yRaw", "zRaw", fRaw);
    SetBoolean(L, "isShake", fIsShake);
    SetNumber(L, "deltaTime", fDeltaTime);
    SetDevice(L, fDevice);
    return 1;
}

const char GyroscopeEvent::kName[] = "gyroscope";

int GyroscopeEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetNumber(L, "xRotation", fXRotation);
    SetNumber(L, "yRotation", fYRotation);
    SetNumber(L, "zRotation", fZRotation);
    SetNumber(L, "deltaTime", fDeltaTime);
    SetDevice(L, fDevice);
    return 1;
}

const char LocationEvent::kName[] = "location";

LocationEvent::LocationEvent(double latitude, double longitude, double altitude, double accuracy, double speed,
                             double direction, double time)
    : fErrorMessage(nullptr),
      fErrorCode(0),
      fLatitude(latitude),
      fLongitude(longitude),
      fAltitude(altitude),
      fAccuracy(accuracy),
      fSpeed(speed),
      fDirection(direction),
      fTime(time)
{
}

// The accuracy of -1 marks the position as absent; Push then leaves out all the position fields.
LocationEvent::LocationEvent(const char* errorMessage, int32_t errorCode)
    : fErrorMessage(errorMessage),
      fErrorCode(errorCode),
      fLatitude(0.0),
      fLongitude(0.0),
      fAltitude(0.0),
      fAccuracy(-1.0),
      fSpeed(0.0),
      fDirection(-1.0),
      fTime(0.0)
{
}

int LocationEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    // The message, not the code, decides whether this is an error, so a code of 0 is still
    // reported beside a message. The two tests are independent: an error event carries just the
    // error fields, while a position with a negative accuracy and no message carries neither set.
    if (fErrorMessage)
    {
        SetString(L, "errorMessage", fErrorMessage);
        SetInteger(L, "errorCode", fErrorCode);
    }
    // An accuracy of exactly 0 still counts as a position; a NaN does not.
    if (fAccuracy >= 0.0)
    {
        SetNumber(L, "latitude", fLatitude);
        SetNumber(L, "longitude", fLongitude);
        SetNumber(L, "altitude", fAltitude);
        SetNumber(L, "accuracy", fAccuracy);
        SetNumber(L, "speed", fSpeed);
        SetNumber(L, "direction", fDirection);
        SetNumber(L, "time", fTime);
    }
    return 1;
}

const char HeadingEvent::kName[] = "heading";

int HeadingEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetNumber(L, "geographic", fGeographic);
    SetNumber(L, "magnetic", fMagnetic);
    return 1;
}

} // namespace Vun
