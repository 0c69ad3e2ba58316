// Game controllers reaching a game: which device a controller gets, player
// numbers, what each profile reports, pause, and the controllers' motion.
// The whole run through the headless host is the game tests/games/controllers.

#include "test_game.h"

#include "Vun_AppleGameInputDevice.h"
#include "Vun_HostGameControllers.h"
#include "Vun_HostRunLoop.h"
#include "Vun_MPlatformDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TestGame;
using Vun::HostGameController;
using Vun::HostGameControllers;
using Vun::ScriptedGameController;

// Swaps in a ProfileDevice for the device the game sees, so a test can ask it which kinds of event
// are switched on. The member is mutable because GetDevice is const yet hands out a reference that
// can be changed.
class ControllerPlatform : public TestPlatform {
public:
    using TestPlatform::TestPlatform;
    Vun::MPlatformDevice& GetDevice() const override { return fDevice; }
    mutable Vun::ProfileDevice fDevice;
};

class Controllers : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The registry of controllers is shared by the whole process, so each test empties it
        // before a listener can see it.
        HostGameControllers::Shared().Reset();
        // The three Runtime listeners log from the start. The accelerometer handler is only a
        // global function here, so a test chooses when motion is switched on by adding it.
        fGame.Add("main", R"lua(
            log = {}
            local function add(text) log[#log + 1] = text end
            Runtime:addEventListener("inputDeviceStatus", function(e)
                add("status " .. e.device.descriptor .. " " .. tostring(e.connectionStateChanged) .. " " ..
                    tostring(e.reconfigured) .. " " .. tostring(e.device.playerNumber))
            end)
            Runtime:addEventListener("key", function(e) add(e.keyName .. " " .. e.phase) end)
            Runtime:addEventListener("axis", function(e) add(e.axis.type .. " " .. e.rawValue) end)
            accelerometer = function(e)
                add("motion " .. e.device.descriptor .. " " .. string.format("%.2f", e.zRaw) .. " " ..
                    tostring(e.isShake))
            end
        )lua");
        fGame.Pack();
        auto platform = std::make_unique<ControllerPlatform>(fGame.fDirectory);
        // Taken before the platform moves into fPlatform. The move passes on ownership but not the
        // address, so the pointer stays good as long as the platform lives.
        fDevice = &platform->fDevice;
        fPlatform = std::move(platform);
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        fRuntime->SetDelegate(&fDelegate);
        ASSERT_EQ(0, fRuntime->LoadApplication(Vun::Runtime::LaunchOptions{Vun::Runtime::LaunchOptions::kNoAudio}));
        fRuntime->BeginRunLoop();
        fManager = std::make_unique<Vun::AppleGameInputDeviceManager>(fPlatform->GetAllocator());
        // Built here but not started: each test calls Start itself, so it can connect controllers
        // or add devices beforehand.
        fListener = std::make_unique<Vun::AppleInputMFiDeviceListener>(*fRuntime, *fManager, fRunLoop);
    }

    void TearDown() override
    {
        // The listener holds references to the runtime, the manager and the run loop, so it goes
        // first. The manager was made with the platform's allocator and goes before the base
        // fixture is torn down.
        fListener.reset();
        HostGameControllers::Shared().Reset();
        fManager.reset();
        GameFixture::TearDown();
    }

    std::string Log()
    {
        std::string result = Eval("table.concat(log, ', ')");
        // Emptying the log makes each call return only what came since the last one; tests also
        // call Log() just to drop the entries of connecting. The assignment is wrapped in a called
        // function because Lua does not take it as an expression.
        Eval("(function() log = {} end)()");
        return result;
    }

    // Kept by the fixture: they outlive the listener.
    ScriptedGameController& Make(const char* name, bool extended = true, bool motion = false)
    {
        // Each controller has its own allocation, so references returned earlier stay valid when
        // the vector grows.
        fControllers.push_back(std::make_unique<ScriptedGameController>(name, extended, motion));
        return *fControllers.back();
    }

    std::vector<std::unique_ptr<ScriptedGameController>> fControllers;
    Vun::ProfileDevice* fDevice = nullptr;
    Vun::HostRunLoop fRunLoop;
    std::unique_ptr<Vun::AppleGameInputDeviceManager> fManager;
    std::unique_ptr<Vun::AppleInputMFiDeviceListener> fListener;
};

TEST_F(Controllers, PresentOnesAreTakenSilentlyAndPlayersRunOutAfterFour)
{
    ScriptedGameController& a = Make("A");
    ScriptedGameController& b = Make("B");
    ScriptedGameController& c = Make("C");
    ScriptedGameController& d = Make("D");
    ScriptedGameController& e = Make("E");
    HostGameControllers::Shared().Connect(a);
    HostGameControllers::Shared().Connect(b);
    // A and B are connected before Start: they get players 0 and 1 but send no status event.
    fListener->Start();
    EXPECT_EQ("", Log());
    EXPECT_EQ(0, a.GetPlayerIndex());
    EXPECT_EQ(1, b.GetPlayerIndex());
    for (ScriptedGameController* later : {&c, &d, &e})
    {
        HostGameControllers::Shared().Connect(*later);
    }
    // The host counts players from 0 and Lua from 1, so C has index 2 and playerNumber 3. The
    // fifth controller still becomes gamepad 5, but its playerNumber is nil and its index -1.
    EXPECT_EQ("status gamepad 3 true false 3, status gamepad 4 true false 4, status gamepad 5 true false nil", Log());
    EXPECT_EQ(-1, e.GetPlayerIndex());
}

TEST_F(Controllers, APlainGamepadHasNoAxesNorTriggers)
{
    fListener->Start();
    ScriptedGameController& simple = Make("Simple", false);
    HostGameControllers::Shared().Connect(simple);
    Log();
    // The trigger press and the stick move must leave no trace in the log; only the X button and
    // the shoulder, which the plain profile has, are reported.
    simple.Press(HostGameController::kLeftTrigger, true);
    simple.Move(HostGameController::kLeftX, 0.5f);
    simple.Press(HostGameController::kButtonX, true);
    simple.Press(HostGameController::kRightShoulder, true);
    EXPECT_EQ("buttonX down, rightShoulderButton1 down", Log());
    auto* device = dynamic_cast<Vun::AppleGameInputDevice*>(fManager->GetDevices().GetByIndex(0));
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(0, device->GetAxes().GetCount());
    EXPECT_STREQ("gamepad", device->GetProfileName());
}

TEST_F(Controllers, AHidDeviceOfTheSameNameIsReconfigured)
{
    // Applies to the device added next, so the manager starts with one HID gamepad for the
    // controller to take over.
    fManager->SetNextDriverKind(Vun::AppleGameInputDevice::kHID);
    auto* hid = dynamic_cast<Vun::AppleGameInputDevice*>(
        fManager->Add(*Vun::InputDeviceType::FromId(Vun::InputDeviceType::kGamepad)));
    ASSERT_NE(nullptr, hid);
    hid->SetProductName("Pad Pro Wireless");
    fListener->Start();
    ScriptedGameController& pad = Make("Pad Pro");
    HostGameControllers::Shared().Connect(pad);
    // The flags read connection unchanged, reconfigured true. The existing device is altered in
    // place: the count stays 1, and the old hid pointer shows the new driver and product name.
    EXPECT_EQ("status gamepad 1 false true 1", Log());
    EXPECT_EQ(1, fManager->GetDevices().GetCount());
    EXPECT_STREQ("MFi", hid->GetDriverName());
    EXPECT_STREQ("Pad Pro", hid->GetProductName());

    // "Unknown" matches nothing.
    EXPECT_FALSE(Vun::AppleGameInputDeviceManager::NamesMatch("Unknown", "Unknown Pad"));
    // An empty text is found at the start of any name, so a plain text comparison would match it
    // with every device.
    EXPECT_FALSE(Vun::AppleGameInputDeviceManager::NamesMatch("", "Pad"));
}

TEST_F(Controllers, PauseReleasesOnTheNextTurnOfTheMainQueue)
{
    fListener->Start();
    ScriptedGameController& pad = Make("Pad");
    HostGameControllers::Shared().Connect(pad);
    Log();
    // The down phase is sent at once, while the up phase waits in the run loop's main queue until
    // it is drained.
    pad.Pause();
    EXPECT_EQ("menu down", Log());
    fRunLoop.DrainMainQueue();
    EXPECT_EQ("menu up", Log());

    // A listener gone before the turn sends nothing.
    pad.Pause();
    // Drops the second "menu down", so that only the queued release is left when the listener
    // goes.
    Log();
    fListener.reset();
    fRunLoop.DrainMainQueue();
    EXPECT_EQ("", Log());
}

TEST_F(Controllers, MotionCountsOnlyWhileTheAccelerometerIsOn)
{
    fListener->Start();
    ScriptedGameController& pad = Make("Pad", true, true);
    HostGameControllers::Shared().Connect(pad);
    Log();
    Vun::HostControllerMotion still;
    still.fGravity[2] = -1.0;
    pad.Moved(still);
    EXPECT_EQ("", Log());

    // Adding the Lua listener is what switches the accelerometer on at the device, as the next
    // check shows. The sample delivered before it left nothing in the log.
    Eval("Runtime:addEventListener('accelerometer', accelerometer)");
    ASSERT_TRUE(fDevice->DoesNotify(Vun::MPlatformDevice::kAccelerometerEvent));
    pad.Moved(still);  // the first only records its time
    fClock.AdvanceMilliseconds(100);
    Vun::HostControllerMotion jolt = still;
    // The jolt is along x only, so zRaw stays at gravity's -1.00 while isShake turns true.
    jolt.fUserAcceleration[0] = 2.5;
    pad.Moved(jolt);
    fClock.AdvanceMilliseconds(100);
    pad.Moved(jolt);  // too soon for another shake
    EXPECT_EQ("motion gamepad 1 -1.00 true, motion gamepad 1 -1.00 false", Log());
}

TEST_F(Controllers, AControllerGoneDuringItsOwnEventIsNotReadAgain)
{
    fListener->Start();
    ScriptedGameController& pad = Make("Pad");
    HostGameControllers::Shared().Connect(pad);
    Log();
    // The controller is unplugged while its press is handled (as a host's
    // event loop may): the handler's own state outlives that, the press
    // still names the device, and the controller is not read again.
    auto press = pad.fButtonHandler;
    // The replacement holds its own copy of the installed handler and disconnects the pad before
    // passing the press on, so the handler runs with its controller already gone.
    pad.fButtonHandler = [press, &pad](HostGameController::Button button, bool pressed) {
        HostGameControllers::Shared().Disconnect(pad);
        press(button, pressed);
    };
    pad.Press(HostGameController::kButtonA, true);
    pad.Press(HostGameController::kButtonA, false);
    // The disconnect is logged first, still with player number 1, then the press that was under
    // way. The later release adds nothing.
    EXPECT_EQ("status gamepad 1 true false 1, buttonA down", Log());
    auto* device = dynamic_cast<Vun::AppleGameInputDevice*>(fManager->GetDevices().GetByIndex(0));
    ASSERT_NE(nullptr, device);
    // The device stays in the manager's list after the disconnect; only its link to the controller
    // is cleared.
    EXPECT_EQ(nullptr, device->GetController());
    EXPECT_FALSE(device->GetConnectionState().IsConnected());
}

} // namespace
