// The event catalogue: the tables every event pushes, its name tables, and
// the deliveries that keep a result or try objects first.

#include "test_game.h"

#include "Vun_ApplicationEvent.h"
#include "Vun_InputEvent.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaResource.h"
#include "Vun_PlatformInputDevice.h"
#include "Vun_ProviderEvent.h"
#include "Vun_ServiceEvent.h"

#include <functional>

namespace {

using namespace TestGame;

// Turns the table an event pushes into one line of text, so a whole event can be compared with a
// single string. The Lua half is the global function describe, loaded as the game's main script.
class EventCatalogue : public GameFixture {
protected:
    // The order matters: the script is loaded before the run loop begins, and L is taken last. A
    // failed load ends SetUp there with L still null, and gtest then skips the test body.
    void SetUp() override
    {
        GameFixture::SetUp();
        // The fields are sorted because pairs has no fixed order. A table value is shown as its
        // length in braces, so "{2}" means two array entries. Userdata is reduced to one word,
        // since its default text holds an address that changes from run to run.
        ASSERT_EQ(0, Load({{"main", R"lua(
            -- "key=value" for every field but the name and the time, sorted.
            describe = function(t)
                local k = {}
                for key, value in pairs(t) do
                    if key ~= "name" then
                        local text = type(value) == "table" and ("{" .. #value .. "}") or tostring(value)
                        if type(value) == "userdata" then text = "userdata" end
                        k[#k + 1] = key .. "=" .. text
                    end
                end
                table.sort(k)
                return t.name .. ":" .. table.concat(k, ",")
            end)lua"}}));
        fRuntime->BeginRunLoop();
        L = fRuntime->VMState();
    }

    // Pushes the event, checks that exactly one value was added and describes it. The table stays
    // in the global "pushed" until the next call, so a test can look deeper into it with Eval.
    std::string Describe(const Vun::MEvent& event)
    {
        int top = lua_gettop(L);
        EXPECT_EQ(1, event.Push(L));
        EXPECT_EQ(top + 1, lua_gettop(L));
        // Setting the global also pops the table, which brings the stack back to the height saved
        // in top.
        lua_setglobal(L, "pushed");
        return Eval("describe(pushed)");
    }

    lua_State* L = nullptr;
};

TEST_F(EventCatalogue, PushedTables)
{
    const double gravity[3] = {0.5, -1, 0};
    const double instant[3] = {0.25, 0, 0};
    const double raw[3] = {1, 2, 3};
    // The second argument is null but still counts: the expected text for withArgs has a table of
    // length 2.
    const char* args[] = {"-a", nullptr};
    Vun::SystemOpenEvent withArgs("kestro://x");
    withArgs.SetCommandLineArgs(2, args);
    withArgs.SetCommandLineDir("/tmp");

    // Each case builds its event inside a function, so nothing is pushed until the loop below
    // calls it. The lambdas capture by reference, so the arrays and withArgs above have to outlive
    // that loop.
    struct Case {
        std::function<std::string()> describe;
        const char* expected;
    };
    // The strings fix what happens to absent and unknown values. A null text such as a url, street
    // or provider leaves its field out, while a null response becomes an empty string. An unknown
    // number either drops the field, as for VideoEvent(3) or UserInputEvent(-1), or falls back to
    // a word: orientation 9 and key phase 5 give "unknown", notification state 7 gives
    // "background". Colour channels are divided by 255, so 51 becomes 0.2.
    const Case cases[] = {
        {[&] { return Describe(Vun::SystemOpenEvent("kestro://open")); },
         "system:commandLineArgs={0},type=applicationOpen,url=kestro://open"},
        {[&] { return Describe(Vun::SystemOpenEvent(nullptr)); }, "system:commandLineArgs={0},type=applicationOpen"},
        {[&] { return Describe(withArgs); }, "system:commandLineArgs={2},commandLineDir=/tmp,type=applicationOpen,url=kestro://x"},
        {[&] { return Describe(Vun::OrientationEvent(2, 1)); }, "orientation:delta=-90,type=landscapeRight"},
        {[&] { return Describe(Vun::OrientationEvent(9, 1)); }, "orientation:delta=0,type=unknown"},
        {[&] { return Describe(Vun::ResizeEvent()); }, "resize:"},
        {[&] { return Describe(Vun::MemoryWarningEvent()); }, "memoryWarning:"},
        {[&] { return Describe(Vun::WindowStateEvent(true)); }, "windowState:phase=foreground"},
        {[&] { return Describe(Vun::WindowStateEvent(false)); }, "windowState:phase=background"},
        {[&] { return Describe(Vun::AppNotificationEvent(1, 2)); }, "notification:applicationState=inactive,type=remote"},
        {[&] { return Describe(Vun::AppNotificationEvent(7, -1)); }, "notification:applicationState=background,type=local"},
        {[&] { return Describe(Vun::AccelerometerEvent(gravity, instant, raw, true, nullptr, 0.1)); },
         "accelerometer:deltaTime=0.1,isShake=true,xGravity=0.5,xInstant=0.25,xRaw=1,yGravity=-1,yInstant=0,yRaw=2,"
         "zGravity=0,zInstant=0,zRaw=3"},
        {[&] { return Describe(Vun::GyroscopeEvent(nullptr, 1, 2, 3, 0.5)); },
         "gyroscope:deltaTime=0.5,xRotation=1,yRotation=2,zRotation=3"},
        {[&] { return Describe(Vun::LocationEvent(1, 2, 3, 4, 5, 6, 7)); },
         "location:accuracy=4,altitude=3,direction=6,latitude=1,longitude=2,speed=5,time=7"},
        {[&] { return Describe(Vun::LocationEvent("denied", 1)); }, "location:errorCode=1,errorMessage=denied"},
        {[&] { return Describe(Vun::HeadingEvent(10, 20)); }, "heading:geographic=10,magnetic=20"},
        {[&] { return Describe(Vun::KeyEvent(nullptr, 0, "a", 4, true, false, true, false)); },
         "key:descriptor=a,isAltDown=false,isCommandDown=false,isCtrlDown=true,isShiftDown=true,keyName=a,"
         "nativeKeyCode=4,phase=down"},
        {[&] { return Describe(Vun::KeyEvent(nullptr, 5, "up", 82, false, false, false, false)); },
         "key:descriptor=up,isAltDown=false,isCommandDown=false,isCtrlDown=false,isShiftDown=false,keyName=up,"
         "nativeKeyCode=82,phase=unknown"},
        {[&] { return Describe(Vun::CharacterEvent(nullptr, "é")); }, "character:character=é"},
        {[&] { return Describe(Vun::AxisEvent(nullptr, nullptr, 0.5f)); }, "axis:rawValue=0.5"},
        {[&] { return Describe(Vun::InputDeviceStatusEvent(nullptr, true, false)); },
         "inputDeviceStatus:connectionStateChanged=true,reconfigured=false"},
        {[&] { return Describe(Vun::MapAddressEvent("1 Main St", nullptr, "Town", nullptr, nullptr, nullptr, "123",
                                                    "Land", "LD")); },
         "mapAddress:city=Town,country=Land,countryCode=LD,isError=false,postalCode=123,street=1 Main St"},
        {[&] { return Describe(Vun::MapAddressEvent("no result", 8)); },
         "mapAddress:errorCode=8,errorMessage=no result,isError=true"},
        {[&] { return Describe(Vun::MapLocationEvent(1.5, 2.5)); }, "mapLocation:isError=false,latitude=1.5,longitude=2.5,type=ui"},
        {[&] { return Describe(Vun::MapLocationEvent("Paris", 1, 2)); },
         "mapLocation:isError=false,latitude=1,longitude=2,request=Paris,type=request"},
        {[&] { return Describe(Vun::MapLocationEvent("failed", 3, "Paris", 7)); },
         "mapLocation:errorCode=3,errorMessage=failed,isError=true"},
        {[&] { return Describe(Vun::MapMarkerEvent(4, 1, 2)); }, "mapMarker:latitude=1,longitude=2,markerId=4,type=mapMarker"},
        {[&] { return Describe(Vun::UserInputEvent(Vun::UserInputEvent::kSubmitted)); }, "userInput:phase=submitted"},
        {[&] { return Describe(Vun::UserInputEvent(-1)); }, "userInput:"},
        {[&] { return Describe(Vun::UserInputEvent(3, 1, "b", "ac", "abc")); },
         "userInput:newCharacters=b,numDeleted=1,oldText=ac,phase=editing,startPosition=3,text=abc"},
        {[&] { return Describe(Vun::VideoEvent(2)); }, "video:phase=failed"},
        {[&] { return Describe(Vun::VideoEvent(3)); }, "video:"},
        {[&] { return Describe(Vun::PopupClosedEvent("mail", true)); }, "popupClosed:cancelled=true,type=mail"},
        {[&] { return Describe(Vun::NetworkRequestEvent("http://h/", "ok", 200, "H: v")); },
         "networkRequest:header=H: v,isError=false,response=ok,status=200,url=http://h/"},
        {[&] { return Describe(Vun::NetworkRequestEvent("http://h/", nullptr, 0, nullptr)); },
         "networkRequest:isError=true,response=,url=http://h/"},
        {[&] { return Describe(Vun::NetworkRequestEvent("http://h/", nullptr)); }, "networkRequest:isError=true,response=,url=http://h/"},
        {[&] { return Describe(Vun::ColorSampleEvent(255, 0, 51, 255, 3, 4)); }, "colorSample:a=1,b=0.2,g=0,r=1,x=3,y=4"},
        {[&] { return Describe(Vun::FBConnectEvent(Vun::FBConnectEvent::kDialogType)); },
         "fbconnect:isError=false,response=,type=dialog"},
        {[&] { return Describe(Vun::FBConnectEvent(9, "r", true)); }, "fbconnect:isError=true,response=r"},
        {[&] { return Describe(Vun::FBConnectSessionEvent("tok", 1700000000)); },
         "fbconnect:expiration=1700000000,isError=false,phase=login,response=,token=tok,type=session"},
        {[&] { return Describe(Vun::FBConnectSessionEvent(Vun::FBConnectSessionEvent::kLogout)); },
         "fbconnect:isError=false,phase=logout,response=,type=session"},
        {[&] { return Describe(Vun::FBConnectSessionEvent(Vun::FBConnectSessionEvent::kLoginCancelled, "no")); },
         "fbconnect:isError=true,phase=loginCancelled,response=no,type=session"},
        {[&] { return Describe(Vun::FBConnectSessionEvent(1, nullptr)); },
         "fbconnect:isError=true,phase=loginFailed,response=,type=session"},
        {[&] { return Describe(Vun::FBConnectSessionEvent(4)); }, "fbconnect:isError=false,response=,type=session"},
        {[&] { return Describe(Vun::FBConnectRequestEvent("{}", false)); },
         "fbconnect:didComplete=false,isError=false,response={},type=request"},
        {[&] { return Describe(Vun::FBConnectRequestEvent(nullptr, false, true)); },
         "fbconnect:didComplete=true,isError=false,response=,type=dialog"},
        {[&] { return Describe(Vun::AdsRequestEvent("net", true)); }, "adsRequest:isError=true,provider=net"},
        {[&] { return Describe(Vun::AdsRequestEvent(nullptr, false)); }, "adsRequest:isError=false"},
        {[&] { return Describe(Vun::GameNetworkEvent()); }, "gameNetwork:"},
        {[&] { return Describe(Vun::GameNetworkEvent("offline", 2)); }, "gameNetwork:errorCode=2,errorMessage=offline"},
    };
    for (const Case& c : cases)
    {
        // Compares contents, not addresses, because one side is a std::string. A field that is
        // added, lost or renamed in an event changes its text and fails here.
        EXPECT_EQ(c.expected, c.describe());
    }
}

// Covers the fields that appear once an event has a device or an axis. With null pointers, as in
// PushedTables, the same events leave them out.
TEST_F(EventCatalogue, DeviceFieldsAndKeyDescriptor)
{
    Vun::PlatformInputDeviceManager manager(fPlatform->GetAllocator());
    // The first gamepad the manager adds gets number 1, which gives the "gamepad 1" in the texts
    // below. FromId returns a pointer that is null for an unknown id, so it may be dereferenced
    // here because kGamepad is a known one.
    Vun::PlatformInputDevice* pad = manager.Add(*Vun::InputDeviceType::FromId(Vun::InputDeviceType::kGamepad));
    Vun::InputAxisDescriptor* axis = pad->AddAxis();
    // The limits 0 and 2 make the raw and normalised values differ: a raw 0.5 is 0.5 / 2 = 0.25 of
    // the range.
    axis->SetMinValue(0.0f);
    axis->SetMaxValue(2.0f);

    // With a device, the descriptor is the device's own descriptor, a colon and the key name.
    // Without one it is the key name alone.
    EXPECT_EQ("key:descriptor=gamepad 1: buttonA,device=userdata,isAltDown=false,isCommandDown=false,isCtrlDown=false,"
              "isShiftDown=false,keyName=buttonA,nativeKeyCode=0,phase=up",
              Describe(Vun::KeyEvent(pad, 1, "buttonA", 0, false, false, false, false)));
    EXPECT_EQ("axis:axis={0},device=userdata,normalizedValue=0.25,rawValue=0.5", Describe(Vun::AxisEvent(pad, axis, 0.5f)));
    // Reads the table left in "pushed" by the axis event just described, so it has to come before
    // the next call to Describe replaces it.
    EXPECT_EQ("gamepad 1: Axis 1 gamepad 1", Eval("pushed.axis.descriptor .. ' ' .. pushed.device.descriptor"));
    EXPECT_EQ("gyroscope:deltaTime=0,device=userdata,xRotation=0,yRotation=0,zRotation=0",
              Describe(Vun::GyroscopeEvent(pad, 0, 0, 0, 0)));
}

// Key and character events keep whether a listener handled them. Both the result and the stack
// height are checked, since a listener's return value has to be read and then removed.
TEST_F(EventCatalogue, KeyAndCharacterResultsLeaveTheStack)
{
    struct Case { const char* body; bool handled; };
    // Lua truth decides the result: 0 counts as true, and a listener that returns nothing counts
    // as false.
    const Case cases[] = {
        {"return true", true}, {"return 0", true}, {"return false", false}, {"", false},
        // A failing listener is reported and does not swallow the key.
        {"error('broken')", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        // The listeners of the previous case are cleared first. Otherwise the one returning true
        // would still answer in later cases and hide their results.
        std::string code = std::string("Runtime._functionListeners.key = nil Runtime._functionListeners.character = nil "
                                       "local f = function(e) ") + c.body + " end "
                                       "Runtime:addEventListener('key', f) Runtime:addEventListener('character', f)";
        ASSERT_EQ(0, luaL_dostring(L, code.c_str()));
        // Taken after the chunk has run, so the comparison at the end of the pass covers the two
        // deliveries alone.
        int top = lua_gettop(L);
        // The events are named variables rather than temporaries because GetResult is read from
        // them after the dispatch.
        Vun::KeyEvent key(nullptr, 0, "a", 4, false, false, false, false);
        fRuntime->DispatchEvent(key);
        Vun::CharacterEvent character(nullptr, "a");
        fRuntime->DispatchEvent(character);
        EXPECT_EQ(c.handled, key.GetResult());
        EXPECT_EQ(c.handled, character.GetResult());
        EXPECT_EQ(top, lua_gettop(L));
    }
}

// Sends events through the runtime instead of pushing them by hand, to show that each arrives
// under the name scripts listen for.
TEST_F(EventCatalogue, RuntimeListenersReceiveCatalogueEvents)
{
    // The type is appended only when the event has one, so "resize" stays a bare name while the
    // system event reads "system/applicationOpen". Without the "or" branch, a missing type would
    // make the concatenation raise an error.
    ASSERT_EQ(0, luaL_dostring(L, R"lua(
        seen = {}
        for _, name in ipairs({"orientation", "resize", "system", "location", "heading", "memoryWarning"}) do
            Runtime:addEventListener(name, function(e) seen[#seen + 1] = e.name .. (e.type and ("/" .. e.type) or "") end)
        end
    )lua"));
    // The listeners append to one list, so the expected text also fixes the order of delivery.
    // Orientation 4 supplies the "landscapeLeft" part.
    fRuntime->DispatchEvent(Vun::OrientationEvent(4, 1));
    fRuntime->DispatchEvent(Vun::ResizeEvent());
    fRuntime->DispatchEvent(Vun::SystemOpenEvent("kestro://x"));
    fRuntime->DispatchEvent(Vun::LocationEvent("off", 2));
    fRuntime->DispatchEvent(Vun::HeadingEvent(1, 2));
    fRuntime->DispatchEvent(Vun::MemoryWarningEvent());
    EXPECT_EQ("orientation/landscapeLeft resize system/applicationOpen location heading memoryWarning",
              Eval("table.concat(seen, ' ')"));
}

// Delivers straight to one listener held by a LuaResource, first a table and then a function that
// fails, and checks that neither delivery leaves a value behind.
TEST_F(EventCatalogue, NetworkRequestReachesItsListenerAndFailuresLeaveNothing)
{
    // A table listener is called through its method named after the event, with the table itself
    // as self. The status goes through tostring because some network events have none, and joining
    // nil to a string would raise an error.
    ASSERT_EQ(0, luaL_dostring(L, "got = {} listener = { networkRequest = function(self, e) "
                                  "got[#got + 1] = e.url .. ':' .. tostring(e.status) end }"));
    lua_getglobal(L, "listener");
    // Built from the value on top of the stack, which is popped straight afterwards. From then on
    // the delivery depends on what the resource holds, not on the stack.
    Vun::LuaResource tableListener(fRuntime->VMContext()->GetStateHandle(), -1);
    lua_pop(L, 1);
    ASSERT_EQ(0, luaL_dostring(L, "failing = function() error('bad listener') end"));
    lua_getglobal(L, "failing");
    Vun::LuaResource failingListener(fRuntime->VMContext()->GetStateHandle(), -1);
    lua_pop(L, 1);

    int top = lua_gettop(L);
    // Zero means that the listener ran without an error. It says nothing about the request: status
    // 404 is delivered like any other number.
    EXPECT_EQ(0, Vun::NetworkRequestEvent("http://a/", "x", 404, nullptr).DispatchToListener(tableListener));
    // The listener's error comes back as a non-zero result instead of escaping into the test.
    EXPECT_NE(0, Vun::NetworkRequestEvent("http://b/", nullptr).DispatchToListener(failingListener));
    // Holds after the failure too, so no error message is left on the stack.
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_EQ("http://a/:404", Eval("table.concat(got, ' ')"));
}

} // namespace
