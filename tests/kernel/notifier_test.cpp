// Notifiers: immediate and deferred delivery to Lua listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServiceTestPlatform.h"
#include "Vun_LuaContext.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_Runtime.h"
#include "Vun_Scheduler.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

using VunServiceTest::ServiceLogCapture;
using VunServiceTest::ServiceTestPlatform;
using VunServiceTest::TempRoot;

namespace {

// Atomic because the test with many threads creates events off the main thread.
std::atomic<int> gLiveEvents{0};

// A "completion" event carrying two numbers; counts live instances.
class NumberedEvent : public Vun::VirtualEventBase {
public:
    NumberedEvent(int a, int b = 0) : fA(a), fB(b) { ++gLiveEvents; }
    ~NumberedEvent() override { --gLiveEvents; }
    const char* Name() const override { return "completion"; }
    // Leaves one table on the stack; each setfield pops its value, so the table is at -2 again for
    // the next one.
    int Push(lua_State* L) const override {
        lua_newtable(L);
        lua_pushstring(L, Name());
        lua_setfield(L, -2, "name");
        lua_pushinteger(L, fA);
        lua_setfield(L, -2, "a");
        lua_pushinteger(L, fB);
        lua_setfield(L, -2, "b");
        return 1;
    }

private:
    int fA;
    int fB;
};

class Notifiers : public ::testing::Test {
protected:
    TempRoot root;
    ServiceLogCapture log;
    std::unique_ptr<ServiceTestPlatform> platform;
    std::unique_ptr<Vun::Runtime> runtime;
    // Owned by runtime, so it must not be used after runtime.reset().
    lua_State* L = nullptr;

    void SetUp() override {
        gLiveEvents = 0;
        platform = std::make_unique<ServiceTestPlatform>(root.Path());
        runtime = std::make_unique<Vun::Runtime>(*platform);
        L = runtime->VMState();
        luaL_openlibs(L);
        Do("calls = {} function record(e) calls[#calls + 1] = e.a .. ':' .. e.b end");
    }
    void TearDown() override {
        // Closing the runtime must delete events that still wait, so the count is checked only
        // afterwards.
        runtime.reset();
        EXPECT_EQ(0, gLiveEvents.load());
    }

    const Vun::LuaStateHandle& Handle() const { return runtime->VMContext()->GetStateHandle(); }
    // Deferred events are delivered here, on the test's own thread; until then nothing scheduled
    // reaches Lua.
    void Tick() { runtime->GetScheduler().Run(); }

    void Do(const std::string& code) {
        // ASSERT returns from Do only, so the calling test goes on after a Lua error.
        ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
    }
    std::string Calls() {
        Do("result = table.concat(calls, ',')");
        lua_getglobal(L, "result");
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    // Makes the global named the listener of notifier.
    void Listen(Vun::PlatformNotifier& notifier, const char* global) {
        lua_getglobal(L, global);
        notifier.SetListener(L, -1);
        lua_pop(L, 1);
    }
};

} // namespace

TEST_F(Notifiers, OneShotAndPersistentListeners) {
    Vun::PlatformNotifier once(Handle(), false);
    Listen(once, "record");
    ASSERT_TRUE(once.HasListener());
    // The notifier takes over the event and deletes it whether it is delivered or dropped;
    // gLiveEvents checks this.
    once.ScheduleDispatch(new NumberedEvent(1));
    EXPECT_EQ("", Calls());  // nothing before the tick
    Tick();
    EXPECT_EQ("1:0", Calls());
    EXPECT_FALSE(once.HasListener());
    once.ScheduleDispatch(new NumberedEvent(2));
    EXPECT_EQ(0, gLiveEvents.load());  // no listener: deleted at once
    Tick();
    EXPECT_EQ("1:0", Calls());

    Vun::PlatformNotifier kept(Handle(), true);
    Listen(kept, "record");
    // Both events go out in one tick, in order, because the listener is still set after the first.
    kept.ScheduleDispatch(new NumberedEvent(3));
    kept.ScheduleDispatch(new NumberedEvent(4));
    Tick();
    EXPECT_EQ("1:0,3:0,4:0", Calls());
    EXPECT_TRUE(kept.HasListener());

    // Values other than functions and tables are no listeners.
    lua_pushinteger(L, 5);
    kept.SetListener(L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(kept.HasListener());
    // Without a listener a null event is accepted as well.
    kept.ScheduleDispatch(nullptr);
}

// A table listener is called through the method named after the event, here listener:completion,
// with the table as self.
TEST_F(Notifiers, TableListenersAndFailingListeners) {
    Do("listener = {} function listener:completion(e) self.seen = e.a end broken = {} "
       "function failing(e) error('listener failed') end");
    Vun::PlatformNotifier notifier(Handle(), true);
    Listen(notifier, "listener");
    notifier.ScheduleDispatch(new NumberedEvent(7));
    Tick();
    Do("seen = listener.seen");
    lua_getglobal(L, "seen");
    EXPECT_EQ(7, lua_tointeger(L, -1));
    lua_pop(L, 1);

    // A table without the method and a raising function: errors reported, no crash.
    const int top = lua_gettop(L);
    Listen(notifier, "broken");
    notifier.ScheduleDispatch(new NumberedEvent(8));
    Tick();
    Listen(notifier, "failing");
    notifier.ScheduleDispatch(new NumberedEvent(9));
    Tick();
    // The failed calls must leave nothing on the stack, neither a message nor a listener.
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_TRUE(notifier.HasListener());
    Listen(notifier, "record");
    notifier.ScheduleDispatch(new NumberedEvent(10));
    Tick();
    EXPECT_EQ("10:0", Calls());
}

// ScheduleDispatchWithRef calls the function behind ref in place of the notifier's own listener.
// The one-shot rule then applies to the override: the notifier's own reference is unchanged
// afterwards in both modes.
TEST_F(Notifiers, OverrideReference) {
    Do("function other(e) calls[#calls + 1] = 'other' .. e.a end");
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "persistent" : "one-shot");
        Do("calls = {}");
        Vun::PlatformNotifier notifier(Handle(), persistent);
        Listen(notifier, "record");
        const int own = notifier.GetListenerRef();
        lua_getglobal(L, "other");
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        notifier.ScheduleDispatchWithRef(new NumberedEvent(1), ref);
        Tick();
        EXPECT_EQ("other1", Calls());
        EXPECT_EQ(own, notifier.GetListenerRef());
        // luaL_unref reuses a freed slot for its free list, so a released ref no longer yields a
        // function.
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        // A one-shot notifier released the override after the call.
        EXPECT_EQ(persistent, lua_isfunction(L, -1) != 0);
        lua_pop(L, 1);
        // Only the persistent notifier leaves the override to the caller; a second unref of a
        // released ref would corrupt the registry's free list.
        if (persistent) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
    }

    // No listener of its own is needed for an override.
    Do("calls = {}");
    Vun::PlatformNotifier bare(Handle(), false);
    lua_getglobal(L, "other");
    // The test keeps no copy of the reference, because the one-shot notifier frees it after the
    // call.
    bare.ScheduleDispatchWithRef(new NumberedEvent(2), luaL_ref(L, LUA_REGISTRYINDEX));
    Tick();
    EXPECT_EQ("other2", Calls());
    EXPECT_FALSE(bare.HasListener());
}

TEST_F(Notifiers, NotifierFreedBeforeItsTaskRuns) {
    auto* notifier = new Vun::PlatformNotifier(Handle(), true);
    Listen(*notifier, "record");
    notifier->ScheduleDispatch(new NumberedEvent(1));
    // Both ways of scheduling must cope with a notifier deleted before the tick: no call is made
    // and both events are deleted.
    notifier->ScheduleDispatchWithRef(new NumberedEvent(2), notifier->GetListenerRef());
    delete notifier;  // as a garbage-collected recorder would be
    Tick();
    EXPECT_EQ("", Calls());
    EXPECT_EQ(0, gLiveEvents.load());

    // A listener that deletes its own notifier during the call.
    static Vun::PlatformNotifier* sSelfDeleting = nullptr;
    sSelfDeleting = new Vun::PlatformNotifier(Handle(), false);
    // A lua_CFunction carries no captures, so the lambda reaches the notifier through the static
    // pointer.
    lua_pushcfunction(L, [](lua_State*) {
        delete sSelfDeleting;
        sSelfDeleting = nullptr;
        return 0;
    });
    sSelfDeleting->SetListener(L, -1);
    lua_pop(L, 1);
    lua_getglobal(L, "record");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    sSelfDeleting->ScheduleDispatch(new NumberedEvent(3));
    // Queued behind event 3, whose listener deletes the notifier, so this one must be dropped:
    // record is never called, and ref is left for the test to free.
    sSelfDeleting->ScheduleDispatchWithRef(new NumberedEvent(4), ref);
    Tick();
    EXPECT_EQ(nullptr, sSelfDeleting);
    EXPECT_EQ("", Calls());
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

TEST_F(Notifiers, DispatchFromManyThreadsKeepsEachThreadsOrder) {
    Vun::PlatformNotifier notifier(Handle(), true);
    Listen(notifier, "record");
    const int kThreads = 4;
    const int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads run. The
        // thread bodies make no Lua calls of their own.
        threads.emplace_back([&notifier, t] {
            for (int i = 0; i < kEach; ++i) {
                notifier.ScheduleDispatch(new NumberedEvent(t, i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All threads have joined, so every event is queued before this tick.
    Tick();
    // record wrote "thread:index". The -1 default makes each thread start at 0 and rise by one,
    // however the threads interleave. Events lost at the end of a thread's run would pass that
    // check, so the count of 4 * 250 = 1000 is tested as well.
    Do("ok = true last = {} for _, c in ipairs(calls) do "
       "local t, i = c:match('(%d+):(%d+)') t, i = tonumber(t), tonumber(i) "
       "if i ~= (last[t] or -1) + 1 then ok = false end last[t] = i end count = #calls");
    lua_getglobal(L, "ok");
    lua_getglobal(L, "count");
    EXPECT_TRUE(lua_toboolean(L, -2));
    EXPECT_EQ(kThreads * kEach, lua_tointeger(L, -1));
    lua_pop(L, 2);
}

TEST_F(Notifiers, EventsAfterTheStateClosedAreDropped) {
    Vun::PlatformNotifier notifier(Handle(), true);
    Listen(notifier, "record");
    notifier.ScheduleDispatch(new NumberedEvent(1));  // pending when the runtime goes
    // The notifier outlives the runtime: its waiting event is deleted, its state pointer reads
    // null from here on, and a later event is deleted at once.
    runtime.reset();
    EXPECT_EQ(0, gLiveEvents.load());
    EXPECT_EQ(nullptr, notifier.GetLuaState());
    notifier.ScheduleDispatch(new NumberedEvent(2));
    EXPECT_EQ(0, gLiveEvents.load());
}

TEST_F(Notifiers, ModalSessionAndCompletion) {
    class Picker : public Vun::PlatformModalNotifier {
    public:
        using PlatformModalNotifier::PlatformModalNotifier;
    };
    Picker picker(Handle());
    Do("function done(e) calls[#calls + 1] = e.name .. ':' .. tostring(e.completed) end");
    Listen(picker, "done");
    // With this flag the session must not suspend the platform, hence both counts stay 0 below.
    picker.SetFlag(Vun::PlatformModalNotifier::kDoNotSuspend, true);
    picker.BeginSession(*runtime);
    EXPECT_EQ(runtime.get(), picker.GetSessionRuntime());
    // Delivered at once, without a Tick. The callback finds the event table on top of the stack
    // and adds a field to it; after its own push the table is at -2.
    picker.DispatchCompletion(
        [](lua_State* L, void*) {
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, "completed");
        },
        nullptr);
    EXPECT_EQ("completion:true", Calls());
    EXPECT_EQ(nullptr, picker.GetSessionRuntime());
    EXPECT_FALSE(picker.HasListener());
    EXPECT_EQ(0, platform->fSuspendCount);
    EXPECT_EQ(0, platform->fResumeCount);
    picker.DispatchCompletion(nullptr, nullptr);  // no listener: only ends the session
    EXPECT_EQ("completion:true", Calls());
}

TEST_F(Notifiers, AudioEventsAndPlayerCompletion) {
    Do("function audio(e) calls[#calls + 1] = e.name .. e.channel .. e.source .. e.phase .. "
       "tostring(e.completed) .. type(e.handle) end");
    Vun::PlatformNotifier notifier(Handle(), true);
    Listen(notifier, "audio");
    int handle = 0;
    // The listener joins the fields without separators: audio, 3, 17, stopped, true. The default
    // event has channel -1 and source 0, and its handle is still userdata, not nil.
    notifier.ScheduleDispatch(new Vun::AudioCompletionEvent(3, 17, &handle, true));
    notifier.ScheduleDispatch(new Vun::AudioCompletionEvent());
    Tick();
    EXPECT_EQ("audio317stoppedtrueuserdata,audio-10stoppedfalseuserdata", Calls());

    // Only the completion notice is tested, so the playback functions do nothing.
    class Player : public Vun::PlatformAudioPlayer {
    public:
        using PlatformAudioPlayer::PlatformAudioPlayer;
        bool Load(const char*) override { return true; }
        void Play() override {}
        void Stop() override {}
        void Pause() override {}
        void Resume() override {}
        void SetVolume(float) override {}
        float GetVolume() const override { return 1.0f; }
    };
    Do("calls = {} function finished(e) calls[#calls + 1] = e.name end");
    Player player(Handle());
    Listen(player, "finished");
    player.NotifyCompleted();
    player.NotifyCompleted();  // the one-shot listener is still held until the tick
    Tick();
    // The first delivery removes the listener and the second notice finds none, so "completion"
    // appears once.
    EXPECT_EQ("completion", Calls());
    EXPECT_FALSE(player.HasListener());
}
