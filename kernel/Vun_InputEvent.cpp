/*
 * Builds the Lua tables for key, character, axis and device-status events and delivers them to the
 * Runtime listeners. Each Push starts with the base table holding the name, then adds fields to it
 * while it stays on top of the stack. Key and character events override Dispatch to keep the
 * listeners' answer in fHandled; the other two use the default delivery, which drops it.
 */
#include "Vun_InputEvent.h"

#include "Vun_EventFields.h"
#include "Vun_PlatformInputDevice.h"

namespace Vun {

using namespace EventFields;

namespace {

void SetDevice(lua_State* L, PlatformInputDevice* device)
{
    // Without a device the field is left out, so a listener reads nil. With one, PushTo has to
    // leave exactly one value, or the -2 below misses the event table.
    if (device)
    {
        device->PushTo(L);
        lua_setfield(L, -2, "device");
    }
}

} // namespace

const char KeyEvent::kName[] = "key";

KeyEvent::KeyEvent(PlatformInputDevice* device, int phase, const char* keyName, int32_t nativeKeyCode,
                   bool isShiftDown, bool isAltDown, bool isCtrlDown, bool isCommandDown)
    : fDevice(device),
      fPhase(phase),
      fKeyName(keyName),
      fNativeKeyCode(nativeKeyCode),
      fIsShiftDown(isShiftDown),
      fIsAltDown(isAltDown),
      fIsCtrlDown(isCtrlDown),
      fIsCommandDown(isCommandDown),
      fHandled(false)
{
}

int KeyEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetDevice(L, fDevice);
    // lua_pushstring turns a null pointer into nil, which lua_concat rejects with an error, so a
    // missing name becomes empty text here.
    const char* keyName = fKeyName ? fKeyName : "";
    if (fDevice)
    {
        lua_pushstring(L, fDevice->GetDescriptor().GetInvariantName());
        lua_pushstring(L, ": ");
        lua_pushstring(L, keyName);
        // The three strings collapse into one, so the event table is at -2 again: invariant name
        // "Pad" and key "buttonA" give "Pad: buttonA".
        lua_concat(L, 3);
    }
    else
    {
        lua_pushstring(L, keyName);
    }
    lua_setfield(L, -2, "descriptor");
    // A phase other than 0 or 1 is still delivered, as "unknown".
    SetString(L, "phase", fPhase == kDown ? "down" : fPhase == kUp ? "up" : "unknown");
    SetString(L, "keyName", fKeyName);
    SetInteger(L, "nativeKeyCode", fNativeKeyCode);
    SetBoolean(L, "isShiftDown", fIsShiftDown);
    SetBoolean(L, "isAltDown", fIsAltDown);
    SetBoolean(L, "isCtrlDown", fIsCtrlDown);
    SetBoolean(L, "isCommandDown", fIsCommandDown);
    return 1;
}

void KeyEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    fHandled = DispatchWithResult(L, runtime);
}

const char CharacterEvent::kName[] = "character";

int CharacterEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetDevice(L, fDevice);
    SetString(L, "character", fCharacter);
    return 1;
}

void CharacterEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    fHandled = DispatchWithResult(L, runtime);
}

const char AxisEvent::kName[] = "axis";

int AxisEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetDevice(L, fDevice);
    if (fAxis)
    {
        fAxis->PushTo(L);
        lua_setfield(L, -2, "axis");
    }
    SetNumber(L, "rawValue", fRawValue);
    // Normalizing needs the axis; without one the listener gets rawValue alone.
    if (fAxis)
    {
        SetNumber(L, "normalizedValue", fAxis->GetNormalizedValue(fRawValue));
    }
    return 1;
}

const char InputDeviceStatusEvent::kName[] = "inputDeviceStatus";

int InputDeviceStatusEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetDevice(L, fDevice);
    SetBoolean(L, "connectionStateChanged", fConnectionStateChanged);
    SetBoolean(L, "reconfigured", fReconfigured);
    return 1;
}

} // namespace Vun
