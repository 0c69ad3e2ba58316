// The input-device model: type registries, numbering, descriptors, axis
// normalisation, collections and the "InputDevice" Lua object.

#include "LuaTestSupport.h"

#include "Vun_PlatformInputDevice.h"

#include <gtest/gtest.h>

namespace {

using Vun::InputAxisType;
using Vun::InputDeviceConnectionState;
using Vun::InputDeviceType;

// Returns a copy of the registered type. The id has to be a known one, because FromId gives null
// otherwise and the result is dereferenced unchecked.
Vun::InputDeviceType Type(int id)
{
    return *InputDeviceType::FromId(id);
}

TEST(InputDeviceModel, TypeLookups)
{
    // Display names and invariant names are separate sets of keys: "Gamepad" is found by the first
    // lookup and not by the second.
    EXPECT_EQ(8, InputDeviceType::FromDisplayName("Gamepad")->GetId());
    EXPECT_EQ(nullptr, InputDeviceType::FromInvariantName("Gamepad"));
    EXPECT_EQ(9, InputDeviceType::FromInvariantName("directionalPad")->GetId());
    EXPECT_EQ("Dance Pad", std::string(InputDeviceType::FromId(14)->GetDisplayName()));
    // Id 14 is found above and 15 is not, so this marks the upper end of the device types. Axis
    // types end the same way between 48 and 49.
    EXPECT_EQ(nullptr, InputDeviceType::FromId(15));
    EXPECT_EQ(nullptr, InputDeviceType::FromInvariantName(""));
    EXPECT_EQ(nullptr, InputDeviceType::FromDisplayName(nullptr));
    EXPECT_TRUE(*InputDeviceType::FromId(8) == *InputDeviceType::FromDisplayName("Gamepad"));

    EXPECT_EQ(31, InputAxisType::FromInvariantName("generic1")->GetId());
    EXPECT_EQ("whammyBar", std::string(InputAxisType::FromId(48)->GetInvariantName()));
    EXPECT_EQ(nullptr, InputAxisType::FromId(49));

    // States come back by value, so there is no null for an unknown id. Id 7 falls back to
    // "disconnected" instead.
    EXPECT_EQ("disconnected", std::string(InputDeviceConnectionState::FromId(7).GetName()));
    EXPECT_EQ("disconnecting", std::string(InputDeviceConnectionState::FromId(3).GetName()));
    // A device that is still connecting does not count as connected.
    EXPECT_FALSE(InputDeviceConnectionState::FromString("connecting").IsConnected());
    EXPECT_TRUE(InputDeviceConnectionState::FromString("connected").IsConnected());
    EXPECT_EQ(0, InputDeviceConnectionState::FromString(nullptr).GetId());
}

TEST(InputDeviceModel, NumbersPerTypeAndCollections)
{
    // Acquire is paired with the Release at the end. The inner braces destroy the manager and the
    // collections before the allocator they work with is released.
    Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
    {
        Vun::PlatformInputDeviceManager manager(allocator);
        manager.Add(Type(InputDeviceType::kGamepad));
        manager.Add(Type(InputDeviceType::kGamepad));
        // Numbers are counted per type, so the third gamepad is 3 while the keyboard added after
        // it starts again at 1.
        Vun::PlatformInputDevice* third = manager.Add(Type(InputDeviceType::kGamepad));
        Vun::PlatformInputDevice* keyboard = manager.Add(Type(InputDeviceType::kKeyboard));
        EXPECT_EQ("gamepad 3", std::string(third->GetDescriptor().GetInvariantName()));
        EXPECT_EQ("keyboard 1", std::string(keyboard->GetDescriptor().GetInvariantName()));

        const Vun::InputDeviceCollection& devices = manager.GetDevices();
        EXPECT_EQ(4, devices.GetCount());
        // Four devices have the indexes 0 to 3. An index outside that range gives null.
        EXPECT_EQ(nullptr, devices.GetByIndex(4));
        EXPECT_EQ(nullptr, devices.GetByIndex(-1));
        EXPECT_EQ(third, devices.GetByInvariantName("gamepad 3"));
        EXPECT_EQ(keyboard, devices.GetByPackedKey(Vun::InputDeviceDescriptor::PackKey(1, 1)));
        // The descriptor is a fresh object, so the match goes by type and number, not by identity.
        EXPECT_EQ(third, devices.GetBy(Vun::InputDeviceDescriptor(allocator, Type(8), 3)));

        Vun::InputDeviceCollection copy;
        EXPECT_TRUE(copy.Add(third));
        // A collection refuses a device it already holds, and null as well, and tells so by
        // returning false.
        EXPECT_FALSE(copy.Add(third));
        EXPECT_FALSE(copy.Add(nullptr));
        EXPECT_TRUE(copy.Add(keyboard));
        EXPECT_TRUE(copy.RemoveByInvariantName("gamepad 3"));
        // Removing the first entry moves the later ones down, so the keyboard is now at index 0.
        EXPECT_EQ(keyboard, copy.GetByIndex(0));
        // Base devices are never connected.
        Vun::InputDeviceCollection connected;
        EXPECT_FALSE(devices.CollectConnectedTo(connected));
        EXPECT_EQ(0, connected.GetCount());
    }
    Vun::SharedCounter::Release(allocator);
}

TEST(InputDeviceModel, AxisNormalisation)
{
    Vun::InputDeviceDescriptor device(nullptr, Type(InputDeviceType::kJoystick), 2);
    Vun::InputAxisDescriptor axis(device, 1);
    struct Case { float min, max, raw, expected; };
    // When the range spans zero, each side is scaled by its own limit: in -2..4 a raw -1 gives -1
    // / 2 = -0.5 and a raw 2 gives 2 / 4 = 0.5. A range above zero is measured from its minimum,
    // so 2 in 1..3 gives 1 / 2. Raw values beyond a limit are held to it, and an empty or reversed
    // range gives 0.
    const Case cases[] = {
        {-1, 1, 0.5f, 0.5f}, {-1, 1, -2, -1}, {-1, 1, 2, 1}, {-2, 4, -1, -0.5f}, {-2, 4, 2, 0.5f},
        {0, 1, 0.25f, 0.25f}, {2, 2, 5, 0}, {3, 1, 2, 0}, {1, 3, 2, 0.5f}, {1, 3, 0, 0}, {-3, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        // One axis serves all the cases, so both limits are set again before each reading.
        axis.SetMinValue(c.min);
        axis.SetMaxValue(c.max);
        EXPECT_FLOAT_EQ(c.expected, axis.GetNormalizedValue(c.raw)) << c.min << ".." << c.max << " raw " << c.raw;
    }
    // A negative accuracy is stored as 0.
    axis.SetAccuracy(-1);
    EXPECT_EQ(0.0f, axis.GetAccuracy());
    EXPECT_EQ("joystick 2: Axis 1", std::string(axis.GetInvariantName()));
}

// A device whose state the test can change from C++ while a script holds its userdata. The
// overrides supply values that the Lua properties should then show.
class ConnectedPad : public Vun::PlatformInputDevice {
public:
    using PlatformInputDevice::PlatformInputDevice;
    Vun::InputDeviceConnectionState GetConnectionState() const override { return fState; }
    int32_t GetPlayerNumber() const override { return fPlayer; }
    const char* GetProductName() const override { return "Pad Pro"; }
    bool CanVibrate() const override { return true; }
    void Vibrate() override { ++fVibrations; }
    Vun::InputDeviceConnectionState fState = Vun::InputDeviceConnectionState::FromString("connecting");
    int32_t fPlayer = 0;
    int fVibrations = 0;
};

class InputDeviceLua : public VunTest::LuaRuntimeTest {};

TEST_F(InputDeviceLua, DeviceUserdata)
{
    Vun::InputDeviceDescriptor descriptor(fPlatform.GetAllocator(), Type(InputDeviceType::kGamepad), 1);
    // Owned by the test and deleted by hand further down, because the last check needs the device
    // to be gone while the script still has its userdata.
    auto* pad = new ConnectedPad(descriptor);
    pad->AddAxis()->SetType(*InputAxisType::FromInvariantName("leftX"));
    pad->AddAxis();
    pad->PushTo(L);
    lua_setglobal(L, "pad");
    pad->PushTo(L);
    lua_getglobal(L, "pad");
    // Pushing a device twice gives the same userdata, so scripts can compare devices or use them
    // as table keys.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);

    // The player number is 0 at this point, which the script sees as nil. Once it is set to 2
    // below, the number itself appears.
    EXPECT_EQ("gamepad 1 gamepad Pad Pro nil nil", Global("pad.descriptor .. ' ' .. pad.type .. ' ' .. pad.productName "
                                                         ".. ' ' .. tostring(pad.displayName) .. ' ' .. tostring(pad.playerNumber)"));
    EXPECT_EQ("connecting false true", Global("pad.connectionState .. ' ' .. tostring(pad.isConnected) .. ' ' .. "
                                              "tostring(pad.canVibrate)"));
    EXPECT_EQ("nil", Global("pad.unknownKey"));
    // Assigning to a property changes nothing, as the next check shows, while the method call
    // reaches the C++ object.
    Run("pad.descriptor = 'changed'; pad:vibrate(); axes = pad:getAxes()");
    EXPECT_EQ("gamepad 1", Global("pad.descriptor"));
    EXPECT_EQ(1, pad->fVibrations);
    // The second axis shows the default type, "unknown", and the first shows the default limits -1
    // and 1 with accuracy 0.
    EXPECT_EQ("2 gamepad 1: Axis 1 leftX 2 unknown -1 1 0",
              Global("#axes .. ' ' .. axes[1].descriptor .. ' ' .. axes[1].type .. ' ' .. axes[2].number .. ' ' .. "
                     "axes[2].type .. ' ' .. axes[1].minValue .. ' ' .. axes[1].maxValue .. ' ' .. axes[1].accuracy"));
    // The properties are read from the device on each access, so the userdata pushed earlier shows
    // the new state.
    pad->fState = Vun::InputDeviceConnectionState::FromId(1);
    pad->fPlayer = 2;
    EXPECT_EQ("true 2", Global("tostring(pad.isConnected) .. ' ' .. pad.playerNumber"));

    // Once the device is gone, the script's userdata reaches nothing.
    delete pad;
    // Both a property and a method read as nil now, so the script gets no access to freed memory.
    EXPECT_EQ("nil nil", Global("tostring(pad.descriptor) .. ' ' .. tostring(pad.vibrate)"));
}

} // namespace
