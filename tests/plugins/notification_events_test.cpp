// The "notification" event tables made from push payloads (the system's
// format and the cloud-messaging relay's) and from the launch options that
// the notifications delegate turns into the main chunk's "notification"
// launch argument.

#include <gtest/gtest.h>

#include "KestroNotificationsEvents.h"
#include "LuaTestSupport.h"
#include "Vun_KestroDelegate.h"
#include "Vun_NativeValue.h"

namespace {

using Vun::NativeValue;

// Push payloads and launch options are built here as nested NativeValue dictionaries, handed to
// the notification code, and the resulting Lua event table is compared as one line of text.
// Payloads go straight to PushRemoteNotificationEvent, while launch options go through the
// delegate's Execute, which returns how many values it pushed. Either way the event must be on top
// of the Lua stack when Describe is called, since Describe consumes it.
NativeValue Dictionary(std::initializer_list<std::pair<const char*, NativeValue>> entries) {
    NativeValue dictionary = NativeValue::NewDictionary();
    for (const auto& entry : entries) {
        dictionary.Set(entry.first, entry.second);
    }
    return dictionary;
}

// The event's fields as "key=value" in a fixed order, nested custom tables
// flattened one level.
const char kDescribe[] = R"lua(
return function(e)
	local parts = {}
	for _, key in ipairs({ "name", "type", "applicationState", "title", "alert", "action", "launchImage", "badge", "sound" }) do
		if e[key] ~= nil then parts[#parts + 1] = key .. "=" .. tostring(e[key]) end
	end
	if type(e.custom) == "table" then
		local keys = {}
		for k in pairs(e.custom) do keys[#keys + 1] = tostring(k) end
		table.sort(keys)
		for _, k in ipairs(keys) do parts[#parts + 1] = "custom." .. k .. "=" .. tostring(e.custom[k]) end
	end
	return table.concat(parts, " ")
end
)lua";

class NotificationEvents : public VunTest::LuaRuntimeTest {
protected:
    // Leaves the stack one value shorter. Nil fields are left out of the text, so a listed field
    // that should be absent fails the comparison just as a missing one does.
    std::string Describe() {
        luaL_dostring(L, kDescribe);
        // The chunk has just pushed the formatter above the event; lua_call needs the function
        // below its argument, so the two are swapped.
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        // Copied before the pop, because Lua may collect the string once it is off the stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
};

// The relay case shows how a flat payload is split: body becomes alert, score becomes
// custom.score, and gcm.message_id and collapse_key must not show up under custom. The text hides
// value types, so score reads 12 whether it is a string or a number.
TEST_F(NotificationEvents, RemotePayloadsBecomeEventTables) {
    struct Case {
        const char* what;
        NativeValue payload;
        const char* expected;
    } cases[] = {
        {"system alert dictionary",
         Dictionary({{"aps", Dictionary({{"alert", Dictionary({{"body", NativeValue::String("Hello")},
                                                               {"action-loc-key", NativeValue::String("Open")}})},
                                         {"badge", NativeValue::Number(3)},
                                         {"sound", NativeValue::String("ping.caf")}})}}),
         "name=notification type=remote applicationState=active alert=Hello action=Open badge=3 sound=ping.caf"},
        {"system plain alert and custom",
         Dictionary({{"aps", Dictionary({{"alert", NativeValue::String("Hi")}})},
                     {"custom", Dictionary({{"level", NativeValue::Number(4)}})}}),
         "name=notification type=remote applicationState=active alert=Hi custom.level=4"},
        {"relay",
         Dictionary({{"notification", Dictionary({{"title", NativeValue::String("T")},
                                                  {"body", NativeValue::String("B")}})},
                     {"gcm.message_id", NativeValue::String("1")},
                     {"collapse_key", NativeValue::String("c")},
                     {"score", NativeValue::String("12")}}),
         "name=notification type=remote applicationState=active title=T alert=B custom.score=12"},
        {"no payload entries", Dictionary({}), "name=notification type=remote applicationState=active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kestro::PushRemoteNotificationEvent(L, c.payload, "active");
        EXPECT_EQ(c.expected, Describe());
    }
}

// Offers the delegate a borrowed Lua state and little else: window and view controller are null,
// and points come back unchanged.
class FakeRuntime : public Vun::MKestroRuntime {
public:
    explicit FakeRuntime(lua_State* L) : fL(L) {}
    Vun::MHost* GetAppWindow() const override { return nullptr; }
    Vun::HostViewController* GetAppViewController() const override { return nullptr; }
    lua_State* GetL() const override { return fL; }
    Vun::KestroPoint KestroPointToUIKitPoint(Vun::KestroPoint point) const override { return point; }
    void Suspend() override {}
    void Resume() override {}

private:
    lua_State* fL;
};

TEST_F(NotificationEvents, TheDelegateGivesTheLaunchNotification) {
    std::unique_ptr<Vun::MKestroDelegate> delegate =
        Vun::KestroDelegateRegistry::Create("KestroNotificationsDelegate");
    ASSERT_NE(nullptr, delegate);
    ASSERT_TRUE(delegate->RespondsTo(Vun::KestroSelector::kExecute));
    FakeRuntime runtime(L);

    // A result of 1 promises a value on top of the stack, which the next line reads.
    ASSERT_EQ(1, delegate->Execute(runtime, "pushLaunchArgKey", nullptr));
    EXPECT_STREQ("notification", lua_tostring(L, -1));
    lua_pop(L, 1);

    // alertBody turns into alert, applicationIconBadgeNumber 2 into badge=2, and the id 9 in
    // userInfo into custom.id=9.
    NativeValue local = Dictionary({{"UIApplicationLaunchOptionsLocalNotificationKey",
                                     Dictionary({{"alertBody", NativeValue::String("Wake")},
                                                 {"applicationIconBadgeNumber", NativeValue::Number(2)},
                                                 {"userInfo", Dictionary({{"id", NativeValue::Number(9)}})}})}});
    ASSERT_EQ(1, delegate->Execute(runtime, "pushLaunchArgValue", &local));
    EXPECT_EQ("name=notification type=local applicationState=inactive alert=Wake badge=2 custom.id=9", Describe());

    NativeValue remote = Dictionary({{"UIApplicationLaunchOptionsRemoteNotificationKey",
                                      Dictionary({{"aps", Dictionary({{"alert", NativeValue::String("Push")}})}})}});
    ASSERT_EQ(1, delegate->Execute(runtime, "pushLaunchArgValue", &remote));
    EXPECT_EQ("name=notification type=remote applicationState=inactive alert=Push", Describe());

    // Without a notification in the options, or with an unknown method name, the result count is
    // 0; comparing stack tops shows that nothing was left behind either.
    const int top = lua_gettop(L);
    NativeValue none = NativeValue::NewDictionary();
    EXPECT_EQ(0, delegate->Execute(runtime, "pushLaunchArgValue", &none));
    EXPECT_EQ(0, delegate->Execute(runtime, "somethingElse", &none));
    EXPECT_EQ(top, lua_gettop(L));
}

} // namespace
