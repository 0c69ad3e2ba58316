// The event model: default push and delivery to Runtime listeners, error
// events, results of a delivery and the per-frame events.

#include "test_game.h"

#include "Vun_Event.h"

namespace {

using namespace TestGame;

// Supplies just a name, so what the tests see of it is the push and the delivery of the base
// class.
class NamedEvent : public Vun::VirtualEventBase {
public:
    const char* Name() const override { return "test"; }
};

// Inherits both constructors: the default one pushes no error fields, the one with a message and a
// code pushes both.
class TestErrorEvent : public Vun::ErrorEvent {
public:
    using ErrorEvent::ErrorEvent;
    const char* Name() const override { return "testError"; }
};

// An event whose delivery keeps the listeners' result, as key events do.
class HandledEvent : public Vun::VirtualEventBase {
public:
    const char* Name() const override { return "handled"; }
    void Dispatch(lua_State* L, Vun::Runtime& runtime) const override { fHandled = DispatchWithResult(L, runtime); }
    // Mutable because Dispatch is const yet has to store the result for the test to read.
    mutable bool fHandled = false;
};

class Events : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // keysOf sorts the names, since pairs gives no fixed order to compare with.
        ASSERT_EQ(0, Load({{"main", "keysOf = function(t) local k = {} for key in pairs(t) do k[#k + 1] = key end "
                                    "table.sort(k) return table.concat(k, ',') end"}}));
        fRuntime->BeginRunLoop();
        L = fRuntime->VMState();
    }

    // The keys of the table an event pushes, sorted, with its name.
    std::string Keys(const Vun::MEvent& event)
    {
        int top = lua_gettop(L);
        EXPECT_EQ(1, event.Push(L));
        EXPECT_EQ(top + 1, lua_gettop(L));
        lua_setglobal(L, "pushed");
        return Eval("pushed.name .. ':' .. keysOf(pushed)");
    }

    lua_State* L = nullptr;
};

TEST_F(Events, PushedTables)
{
    EXPECT_EQ("test:name", Keys(NamedEvent()));
    EXPECT_EQ("testError:name", Keys(TestErrorEvent()));
    EXPECT_EQ("testError:errorCode,errorMessage,name", Keys(TestErrorEvent("no network", -3)));
    // Uses the table that the Keys call just above left in "pushed".
    EXPECT_EQ("no network -3", Eval("pushed.errorMessage .. ' ' .. pushed.errorCode"));
    EXPECT_EQ("enterFrame:frame,name,time", Keys(Vun::FrameEvent::Constant()));
    EXPECT_EQ("lateUpdate:frame,name,time", Keys(Vun::LateUpdateEvent::Constant()));
    // Constant gives back the same object on repeated calls, so a frame event need not be built
    // anew.
    EXPECT_EQ(&Vun::FrameEvent::Constant(), &Vun::FrameEvent::Constant());
}

TEST_F(Events, DefaultDeliveryReachesRuntimeListeners)
{
    ASSERT_EQ(0, luaL_dostring(L, "received = {} Runtime:addEventListener('test', function(e) "
                                  "received[#received + 1] = e.name end)"));
    // Two deliveries show that the listener stays registered after the first.
    fRuntime->DispatchEvent(NamedEvent());
    fRuntime->DispatchEvent(NamedEvent());
    EXPECT_EQ("test test", Eval("table.concat(received, ' ')"));
}

TEST_F(Events, DeliveryResult)
{
    struct Case { const char* body; bool handled; };
    const Case cases[] = {
        {"return true", true}, {"return 1", true}, {"return 'yes'", true},
        {"return nil", false}, {"return false", false}, {"", false},
        // A failing listener does not mark the event handled.
        {"error('listener failed')", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        // Clears the listeners of the previous case, so a leftover one returning true cannot
        // decide this result.
        std::string code = std::string("Runtime._functionListeners.handled = nil "
                                       "Runtime:addEventListener('handled', function(e) ") + c.body + " end)";
        ASSERT_EQ(0, luaL_dostring(L, code.c_str()));
        int top = lua_gettop(L);
        HandledEvent event;
        fRuntime->DispatchEvent(event);
        EXPECT_EQ(c.handled, event.fHandled);
        EXPECT_EQ(top, lua_gettop(L));
    }
}

// A listener that fails on every frame must not pile up values on the stack or keep lateUpdate
// from arriving.
TEST_F(Events, FailingFrameListenerLeavesTheStackAndLaterEventsAlone)
{
    ASSERT_EQ(0, luaL_dostring(L, R"lua(
        errors, late = 0, {}
        Runtime:addEventListener("unhandledError", function() errors = errors + 1 end)
        Runtime:addEventListener("enterFrame", function() error("every frame") end)
        Runtime:addEventListener("lateUpdate", function(e) late[#late + 1] = e.frame end)
    )lua"));
    int top = lua_gettop(L);
    // Many passes make a small leak visible: one value left behind per frame would raise the stack
    // by 200.
    for (int i = 0; i < 200; ++i)
    {
        // The clock moves before the runtime is called, so successive passes see different times.
        fClock.AdvanceMilliseconds(33);
        (*fRuntime)();
    }
    EXPECT_EQ(top, lua_gettop(L));
    // One unhandledError per frame: a failing listener stays registered and is reported again each
    // time.
    EXPECT_EQ("200", Eval("errors"));
    // Frame numbers start at 1 and rise by one per pass, so the 200th lateUpdate carries 200.
    EXPECT_EQ("200 1 200", Eval("#late .. ' ' .. late[1] .. ' ' .. late[200]"));
}

} // namespace
