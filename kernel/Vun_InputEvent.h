// Keys, typed characters and game-controller input. Key and character events
// keep whether a listener handled them, so that the host can decide whether
// the key also goes to the system.
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

// Forward declarations suffice because the events hold these types only by pointer; code that
// calls into them needs the full definitions.
class InputAxisDescriptor;
class PlatformInputDevice;

// One key press or release. The host constructs it, calls Dispatch, then reads GetResult; the
// device and key name have to outlive that sequence.
class KeyEvent : public VirtualEventBase {
public:
    static const char kName[];
    // The constructor takes a plain int, so fPhase can hold a value outside this enum.
    enum Phase { kDown = 0, kUp = 1 };

    KeyEvent(PlatformInputDevice* device, int phase, const char* keyName, int32_t nativeKeyCode, bool isShiftDown,
             bool isAltDown, bool isCtrlDown, bool isCommandDown);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    // Runtime listeners; a true result marks the event handled.
    void Dispatch(lua_State* L, Runtime& runtime) const override;

    // False until Dispatch has run, and false again if the delivery fails. A second Dispatch
    // overwrites the first answer.
    bool GetResult() const { return fHandled; }
    const char* GetKeyName() const { return fKeyName; }
    int GetPhase() const { return fPhase; }
    int32_t GetNativeKeyCode() const { return fNativeKeyCode; }

private:
    PlatformInputDevice* fDevice;
    int32_t fPhase;
    // May be null: the "keyName" field is then absent, while "descriptor" is still set.
    const char* fKeyName;
    int32_t fNativeKeyCode;
    bool fIsShiftDown;
    bool fIsAltDown;
    bool fIsCtrlDown;
    bool fIsCommandDown;
    // Mutable because Dispatch is const in MEvent yet has to record the result.
    mutable bool fHandled;
};

// Typed text, separate from the key that produced it. A null character leaves the "character"
// field out of the table.
class CharacterEvent : public VirtualEventBase {
public:
    static const char kName[];
    CharacterEvent(PlatformInputDevice* device, const char* character)
        : fDevice(device), fCharacter(character), fHandled(false)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;

    bool GetResult() const { return fHandled; }

private:
    PlatformInputDevice* fDevice;
    const char* fCharacter;
    mutable bool fHandled;
};

// One axis reading. It has no GetResult, since the default Dispatch asks Runtime for no result.
class AxisEvent : public VirtualEventBase {
public:
    static const char kName[];
    AxisEvent(PlatformInputDevice* device, InputAxisDescriptor* axis, float rawValue)
        : fDevice(device), fAxis(axis), fRawValue(rawValue)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    PlatformInputDevice* fDevice;
    // May be null; "axis" and "normalizedValue" are then both missing.
    InputAxisDescriptor* fAxis;
    float fRawValue;
};

// A change in a device's state. The two flags are independent and both are pushed, so a listener
// can test either without a nil check.
class InputDeviceStatusEvent : public VirtualEventBase {
public:
    static const char kName[];
    InputDeviceStatusEvent(PlatformInputDevice* device, bool connectionStateChanged, bool reconfigured)
        : fDevice(device), fConnectionStateChanged(connectionStateChanged), fReconfigured(reconfigured)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    PlatformInputDevice* fDevice;
    bool fConnectionStateChanged;
    bool fReconfigured;
};

} // namespace Vun
