// The picker's completion record: its "completed" flag, the picked image as
// the event's target, and who owns the bitmap afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServiceTestPlatform.h"
#include "Vun_LuaContext.h"
#include "Vun_MediaCompletionData.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

// Completion records are handed to a Lua listener through a real notifier, and the text the
// listener leaves in the global seen is compared. Dispatch registers the listener, begins a
// session, delivers the record and reads that text back. This counter follows ownership: picked
// objects and bitmaps raise it when built and lower it when destroyed, so its value after a record
// goes out of scope tells what the record deleted. SetUp resets the counter, and the tests also
// check that the Lua stack ends empty.
int gLiveObjects = 0;

class PickedObject : public Vun::MediaCompletionObject {
public:
    PickedObject() { ++gLiveObjects; }
    ~PickedObject() override { --gLiveObjects; }
};

// The bitmap is 2 by 2, which is where the "2" in the expected text "true 2" comes from.
class CountedBitmap : public Vun::MemoryBitmap {
public:
    explicit CountedBitmap(Vun_Allocator* allocator) : MemoryBitmap(allocator, 2, 2, kRGBA, kUp) { ++gLiveObjects; }
    ~CountedBitmap() override { --gLiveObjects; }
};

// Stands in for the display library: a table named after the bitmap's width.
Vun::PlatformBitmap* gTakenBitmap = nullptr;
// Leaves one table on the stack and returns true to report it. The bitmap is only remembered, not
// deleted, so the test that uses this has to delete it.
bool PushTable(lua_State* L, Vun::PlatformBitmap* bitmap)
{
    gTakenBitmap = bitmap;
    lua_newtable(L);
    lua_pushinteger(L, bitmap->Width());
    lua_setfield(L, -2, "width");
    return true;
}

class MediaCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any runtime that opened the media library earlier in this process
        // left its image pusher installed: each test starts without one.
        savedPusher = Vun::MediaCompletionData::GetImagePusher();
        Vun::MediaCompletionData::SetImagePusher(nullptr);
        gLiveObjects = 0;
        gTakenBitmap = nullptr;
        platform = std::make_unique<VunServiceTest::ServiceTestPlatform>(root.Path());
        runtime = std::make_unique<Vun::Runtime>(*platform);
        L = runtime->VMState();
        luaL_openlibs(L);
        // The listener writes its result as text, for example "true 2" for a completion with a
        // target of width 2, or "false none" when nothing was picked.
        ASSERT_EQ(0, luaL_dostring(L, "function done(e) seen = tostring(e.completed) .. ' ' .. "
                                      "(e.target and e.target.width or 'none') end"));
    }
    void TearDown() override
    {
        // The pusher is shared by the whole process, so the one found in SetUp goes back for
        // whatever runs next.
        Vun::MediaCompletionData::SetImagePusher(savedPusher);
        runtime.reset();
    }

    std::string Complete(Vun::MediaCompletionData& data, const char* listener = "done")
    {
        return Dispatch(&Vun::MediaCompletionData::PushFields, &data, listener);
    }

    // Takes the field pusher and its record as an untyped pair, so image and video records follow
    // the same path. The function must match the record's real type, because the pointer is passed
    // on unchecked.
    std::string Dispatch(void (*pushFields)(lua_State*, void*), void* data, const char* listener)
    {
        Vun::PlatformModalNotifier picker(runtime->VMContext()->GetStateHandle());
        lua_getglobal(L, listener);
        picker.SetListener(L, -1);
        // The notifier has its listener by now, so the stack copy is popped. Leaving it would
        // break the tests' final check for an empty stack.
        lua_pop(L, 1);
        picker.SetFlag(Vun::PlatformModalNotifier::kDoNotSuspend, true);
        picker.BeginSession(*runtime);
        picker.DispatchCompletion(pushFields, data);
        lua_getglobal(L, "seen");
        // A listener that never ran leaves seen unset, and lua_tostring then gives null, which
        // must not reach std::string.
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not called)";
        lua_pop(L, 1);
        return result;
    }

    Vun::MediaCompletionData::ImagePusher savedPusher = nullptr;
    VunServiceTest::TempRoot root;
    std::unique_ptr<VunServiceTest::ServiceTestPlatform> platform;
    std::unique_ptr<Vun::Runtime> runtime;
    lua_State* L = nullptr;
};

TEST_F(MediaCompletion, CompletedWhenAnythingWasPicked)
{
    {
        Vun::MediaCompletionData nothing(nullptr, nullptr);
        EXPECT_EQ("false none", Complete(nothing));
        Vun::MediaCompletionData object(nullptr, new PickedObject);
        EXPECT_EQ("true none", Complete(object));
        // Without a way to make images the bitmap stays with the record.
        Vun::MediaCompletionData bitmap(new CountedBitmap(platform->GetAllocator()), nullptr);
        EXPECT_EQ("true none", Complete(bitmap));
        EXPECT_NE(nullptr, bitmap.GetBitmap());
    }
    // The records ended with the inner block, and the count of 0 shows that they deleted both the
    // object and the bitmap nobody took.
    EXPECT_EQ(0, gLiveObjects);
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(MediaCompletion, PickedBitmapBecomesTheTarget)
{
    Vun::MediaCompletionData::SetImagePusher(&PushTable);
    auto* picked = new CountedBitmap(platform->GetAllocator());
    {
        Vun::MediaCompletionData data(picked, new PickedObject);
        EXPECT_EQ("true 2", Complete(data));
        // Once the pusher accepts the bitmap the record lets go of it, so exactly one side is left
        // to delete it.
        EXPECT_EQ(nullptr, data.GetBitmap());
        EXPECT_EQ(picked, gTakenBitmap);
    }
    // The record gave the bitmap up and deleted only its own object.
    EXPECT_EQ(1, gLiveObjects);
    delete picked;
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(MediaCompletion, VideoFieldsOnlyWhenKnown)
{
    // Fields are listed in a fixed order, and a missing one prints as nil, so a single string
    // shows both the values and the absences.
    ASSERT_EQ(0, luaL_dostring(L, "function video(e) local f = {} "
                                  "for _, k in ipairs({ 'url', 'duration', 'fileSize', 'completed' }) do "
                                  "f[#f + 1] = k .. '=' .. tostring(e[k]) end seen = table.concat(f, ' ') end"));
    struct Case {
        const char* url;
        int32_t duration;
        int64_t fileSize;
        const char* expected;
    };
    // The first size, 5000000000, does not fit in 32 bits and must arrive whole. In the second
    // case a duration of 0 and a size of -1 mean unknown and are left out. In the third a null url
    // means nothing was picked, so the 12 and 40 are withheld as well.
    const Case cases[] = {
        {"file:///tmp/a.mov", 12, 5000000000LL,
         "url=file:///tmp/a.mov duration=12 fileSize=5000000000 completed=true"},
        {"file:///tmp/b.mov", 0, -1, "url=file:///tmp/b.mov duration=nil fileSize=nil completed=true"},
        {nullptr, 12, 40, "url=nil duration=nil fileSize=nil completed=false"},
    };
    for (const Case& c : cases)
    {
        Vun::VideoCompletionData data(c.url, c.duration, c.fileSize);
        EXPECT_EQ(c.expected, Dispatch(&Vun::VideoCompletionData::PushFields, &data, "video")) << (c.url ? c.url : "null");
    }
    // A default record must look the same to Lua as one built with a null url.
    Vun::VideoCompletionData cancelled;
    EXPECT_EQ("url=nil duration=nil fileSize=nil completed=false",
              Dispatch(&Vun::VideoCompletionData::PushFields, &cancelled, "video"));
    EXPECT_EQ(0, lua_gettop(L));
}

} // namespace
