// SDL's game controllers become the host's controllers: a virtual
// controller (SDL's virtual joystick, no display needed) connects, presses
// buttons, moves sticks and triggers, pauses and goes away again.

#include "Vun_HostGameControllers.h"
#include "Vun_HostHaptics.h"
#include "Vun_SDLGameControllers.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Vun::HostGameController;
using Vun::HostGameControllers;

// Each callback the host makes is written to fLog as one line of text, so a test compares the
// kind, value and order of events in a single check. The registry behind Shared() outlives a test,
// which is why it is reset both before and after each one.
class SDLControllers : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostGameControllers::Shared().Reset();
        // The handlers are set inside the connect callback, so input from a controller is logged
        // from the moment it connects. They capture the fixture and must not be called after it is
        // gone.
        HostGameControllers::Shared().SetListener(
            [this](HostGameController& c) {
                fLog.push_back("connect " + c.GetVendorName());
                c.fButtonHandler = [this](HostGameController::Button b, bool pressed) {
                    fLog.push_back("button " + std::to_string(b) + (pressed ? " down" : " up"));
                };
                c.fAxisHandler = [this](HostGameController::Axis a, float value) {
                    char text[64];
                    std::snprintf(text, sizeof(text), "axis %d %.3f", static_cast<int>(a), value);
                    fLog.push_back(text);
                };
                c.fPauseHandler = [this] { fLog.push_back("pause"); };
            },
            [this](HostGameController& c) { fLog.push_back("disconnect " + c.GetVendorName()); });
    }
    void TearDown() override
    {
        // Holds only devices still attached: a test that detaches its own clears the list, or the
        // same index would be detached twice.
        for (int index : fAttached)
        {
            SDL_JoystickDetachVirtual(index);
        }
        HostGameControllers::Shared().Reset();
    }

    // The device gets as many axes and buttons as SDL's controller enums have, so the tests can
    // pass SDL_CONTROLLER_* values as raw joystick indices. The result is negative on failure, and
    // such an index is not kept.
    int Attach()
    {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index >= 0)
        {
            fAttached.push_back(index);
        }
        return index;
    }
    // SDL finds a joystick by instance id only while it is open, so this gives null until the
    // controllers under test have opened the device.
    SDL_Joystick* Joystick(int index)
    {
        return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    }
    // Values set on a virtual joystick become events only at an update. Pump after each change: a
    // press and release set between two updates would leave no trace.
    void Pump(Vun::SDLGameControllers& controllers)
    {
        SDL_GameControllerUpdate();
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
        {
            controllers.Handle(event);
        }
    }

    std::vector<std::string> fLog;
    std::vector<int> fAttached;
};

TEST_F(SDLControllers, AVirtualControllerPressesMovesPausesAndLeaves)
{
    Vun::SDLGameControllers controllers;
    std::string error;
    ASSERT_TRUE(controllers.Open(&error)) << error;
    const int index = Attach();
    ASSERT_GE(index, 0) << SDL_GetError();
    Pump(controllers);
    ASSERT_EQ((std::vector<std::string>{"connect Virtual Controller"}), fLog);
    ASSERT_EQ(1u, HostGameControllers::Shared().GetControllers().size());
    // The player index went to SDL.
    HostGameControllers::Shared().GetControllers()[0]->SetPlayerIndex(2);
    EXPECT_EQ(2, SDL_JoystickGetPlayerIndex(Joystick(index)));
    fLog.clear();

    SDL_Joystick* joystick = Joystick(index);
    ASSERT_NE(nullptr, joystick);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    Pump(controllers);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
    Pump(controllers);
    // SDL's y points down: full up is +1 here.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    Pump(controllers);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Pump(controllers);
    // A trigger's resting position is the bottom of the joystick's range.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    Pump(controllers);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    Pump(controllers);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 0);
    Pump(controllers);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    Pump(controllers);
    // The right trigger reports twice per move, as axis 5 and then as button 7. Start's press and
    // release together give one "pause" and no button line.
    EXPECT_EQ((std::vector<std::string>{"button 0 down", "button 0 up", "axis 1 1.000", "axis 5 1.000",
                                        "button 7 down", "axis 5 0.000", "button 7 up", "pause", "button 8 down"}),
              fLog);
    fLog.clear();

    SDL_JoystickDetachVirtual(index);
    fAttached.clear();
    Pump(controllers);
    // SDL lets go of what was held before it reports the removal.
    ASSERT_FALSE(fLog.empty());
    // The left d-pad button is still held at the detach, so its release may be logged first; only
    // the last line is checked.
    EXPECT_EQ("disconnect Virtual Controller", fLog.back());
    EXPECT_TRUE(HostGameControllers::Shared().GetControllers().empty());
}

TEST_F(SDLControllers, ControllersPresentAtOpenConnectOnce)
{
    // The subsystem is open before the controllers take it over, as a host
    // that started earlier left it.
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    ASSERT_GE(Attach(), 0) << SDL_GetError();
    {
        Vun::SDLGameControllers controllers;
        ASSERT_TRUE(controllers.Open());
        // Nothing has been pumped yet, so this connect came from Open itself and not from an SDL
        // event.
        EXPECT_EQ((std::vector<std::string>{"connect Virtual Controller"}), fLog);
        // SDL's own notice of it comes later and changes nothing.
        Pump(controllers);
        EXPECT_EQ(1u, fLog.size());
        EXPECT_EQ(1u, controllers.GetCount());
    }
    // Closing disconnects.
    EXPECT_EQ("disconnect Virtual Controller", fLog.back());
    EXPECT_TRUE(HostGameControllers::Shared().GetControllers().empty());
    // Detached here, while the test's own hold on the subsystem keeps SDL's joysticks running
    // after the controllers have closed.
    for (int index : fAttached)
    {
        SDL_JoystickDetachVirtual(index);
    }
    fAttached.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// An impact rumbles the controller through SDL with its style's pulse.
TEST_F(SDLControllers, AnImpactRumblesTheController)
{
    // Static because the rumble callback is a plain function pointer, so its lambda can capture
    // nothing. Cleared because it would keep entries if the test ran again in one process.
    static std::vector<std::string> rumbles;
    rumbles.clear();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.Rumble = [](void*, Uint16 low, Uint16 high) {
        rumbles.push_back(std::to_string(low) + " " + std::to_string(high));
        return 0;
    };
    Vun::SDLGameControllers controllers;
    std::string error;
    ASSERT_TRUE(controllers.Open(&error)) << error;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    // This device bypasses Attach, so its index is recorded by hand for TearDown.
    fAttached.push_back(index);
    Pump(controllers);
    ASSERT_EQ(1u, controllers.GetCount());

    Vun::HostHaptics::Shared().Impact(Vun::HostImpactStyle::kHeavy);
    ASSERT_FALSE(rumbles.empty());
    // 65535 is the top of Uint16: both motors at full strength. Later entries are left unchecked.
    EXPECT_EQ("65535 65535", rumbles[0]);
    Vun::HostHaptics::Shared().Reset();
}

} // namespace
