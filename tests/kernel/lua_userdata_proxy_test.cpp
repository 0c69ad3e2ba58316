// Userdata proxies: adapter reads and writes, the "_properties" text, the
// three states live / detached / released with Lua's collection, the
// argument check on foreign userdata, and FilePath values.
#include "LuaTestSupport.h"
#include "Vun_Lua.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_PropertyKeyHash.h"

#include "Vun_LuaLibSystem.h"
#include "lua_run.h"

#include <gtest/gtest.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <cstring>
#include <string>

using Vun::LuaUserdataProxy;

namespace {

// The native object behind the proxies; finalized counts WillFinalize calls, so a test can tell
// one notice from two.
struct Color {
    double r = 0.25, g = 0.5, b = 0.75, a = 1.0;
    int finalized = 0;
};

class ColorAdapter : public Vun::MLuaUserdataAdapter {
public:
    static const char* const kKeys[];

    // Returns the number of values pushed. An unknown key pushes nothing and returns 0, which the
    // script sees as nil.
    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override {
        auto* c = static_cast<Color*>(proxy.GetObject());
        double* field = Field(c, key);
        if (!field) {
            return 0;
        }
        lua_pushnumber(L, *field);
        return 1;
    }
    // The result says whether the key was known; for an unknown key no field changes.
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int index) const override {
        double* field = Field(static_cast<Color*>(proxy.GetObject()), key);
        if (field) {
            *field = lua_tonumber(L, index);
        }
        return field != nullptr;
    }
    // Needs the proxy to still point at a live Color, so the notice has to come before the object
    // is cleared.
    void WillFinalize(LuaUserdataProxy& proxy) const override { ++static_cast<Color*>(proxy.GetObject())->finalized; }
    const Vun::PropertyKeyHash* GetHash(lua_State* L) const override {
        // Built on the first call and shared by all later ones, so the returned pointer stays
        // valid after the call.
        static Vun::PropertyKeyHash hash(nullptr, kKeys, 5, 5, 0, 0, __FILE__, __LINE__);
        return &hash;
    }

private:
    static double* Field(Color* c, const char* key) {
        // A null object or key counts as an unknown key, so the two accessors need no checks of
        // their own.
        if (!c || !key) return nullptr;
        if (!std::strcmp(key, "r")) return &c->r;
        if (!std::strcmp(key, "g")) return &c->g;
        if (!std::strcmp(key, "b")) return &c->b;
        if (!std::strcmp(key, "a")) return &c->a;
        return nullptr;
    }
};
// "hidden#" has no field in Color, and the expected "_properties" text goes from g straight to b.
const char* const ColorAdapter::kKeys[] = {"r", "g", "hidden#", "b", "a"};

// For a table or nil ToProxy returns null and the script gets false; for userdata of another type
// it raises, and the push is never reached.
int IsProxy(lua_State* L) {
    LuaUserdataProxy* proxy = LuaUserdataProxy::ToProxy(L, 1);
    lua_pushboolean(L, proxy != nullptr);
    return 1;
}

int ReadMask(lua_State* L) {
    Vun::FilePath* path = Vun::FilePath::Check(L, 1);
    lua_pushstring(L, path->filename.c_str());
    lua_pushinteger(L, path->baseDirectory);
    return 2;
}

class UserdataProxyTest : public VunTest::LuaRuntimeTest {
protected:
    void SetUp() override {
        LuaRuntimeTest::SetUp();
        LuaUserdataProxy::Initialize(L);
        Vun::FilePath::Initialize(L);
    }

    // Leaves the script's only reference in the named global. The proxy refers to color by
    // address, so the caller must detach or release it before color goes out of scope.
    LuaUserdataProxy* NewProxy(Color& color, const char* global) {
        LuaUserdataProxy* proxy = LuaUserdataProxy::New(L, &color);
        proxy->SetAdapter(&adapter);
        proxy->Push(L);
        lua_setglobal(L, global);
        return proxy;
    }

    std::string Eval(const std::string& expression) { return KestroTest::EvalLua(L, expression); }

    // Proxies get its address, so it is a member and not a local of NewProxy; it still exists
    // while TearDown runs.
    ColorAdapter adapter;
};

TEST_F(UserdataProxyTest, LiveDetachedAndReleased) {
    Color color;
    LuaUserdataProxy* proxy = NewProxy(color, "paint");
    EXPECT_EQ("0.25", Eval("paint.r"));
    Run("paint.g = 0.125; paint.unknown = 3");
    EXPECT_EQ(0.125, color.g);
    EXPECT_EQ("nil", Eval("paint.unknown"));
    EXPECT_EQ("nil", Eval("paint[1]"));
    EXPECT_EQ("\"r\": 0.25, \"g\": 0.125, \"b\": 0.75, \"a\": 1", Eval("paint._properties"));

    // The same object pushed again is the same Lua value.
    proxy->Push(L);
    lua_getglobal(L, "paint");
    // Raw equality skips metamethods, so it proves identity.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);

    // The Color itself lives on, but the proxy no longer reaches it: the write below leaves r at
    // 0.25.
    proxy->DetachUserdata();
    EXPECT_EQ(1, color.finalized);
    EXPECT_EQ("nil", Eval("paint.r"));
    Run("paint.r = 1");
    EXPECT_EQ(0.25, color.r);
    EXPECT_EQ("nil", Eval("paint._properties"));

    // Released: only the script's reference keeps the userdata; once that
    // goes, the collection deletes the proxy (ASan checks the rest).
    proxy->Release(L);
    EXPECT_EQ(LuaUserdataProxy::kNoRef, proxy->GetRef());
    Run("paint = nil; collectgarbage('collect')");
}

TEST_F(UserdataProxyTest, CollectionWithoutDetachTellsTheAdapter) {
    Color color;
    LuaUserdataProxy* proxy = NewProxy(color, "paint");
    proxy->Release(L); // detaches: WillFinalize once
    EXPECT_EQ(1, color.finalized);
    // Collecting a proxy that is already detached must not count a second time.
    Run("paint = nil; collectgarbage('collect')");
    EXPECT_EQ(1, color.finalized);
}

TEST_F(UserdataProxyTest, ForeignUserdataIsAnArgumentError) {
    lua_pushcfunction(L, &IsProxy);
    lua_setglobal(L, "isProxy");
    Color color;
    LuaUserdataProxy* proxy = NewProxy(color, "paint");
    EXPECT_EQ("true", Eval("isProxy(paint)"));
    EXPECT_EQ("false", Eval("isProxy({})"));
    EXPECT_EQ("false", Eval("isProxy(nil)"));
    Vun::FilePath::Push(L, "x", 0);
    lua_setglobal(L, "newMaskLike");
    EXPECT_NE(std::string::npos, Eval("isProxy(newMaskLike)").find("bad argument #1"));
    // The color goes with this test: the proxy must not outlive it.
    proxy->Release(L);
}

TEST_F(UserdataProxyTest, FilePathValues) {
    lua_pushcfunction(L, &Vun::FilePath::LuaNewMask);
    lua_setglobal(L, "newMask");
    lua_pushcfunction(L, &ReadMask);
    lua_setglobal(L, "readMask");
    Vun::LuaLibSystem::PushDirectory(L, 2);
    lua_setglobal(L, "dir2");

    // select('#', ...) counts results: 0 means newMask returned nothing at all, where a returned
    // nil would give 1.
    EXPECT_EQ("0", Eval("select('#', newMask({}))"));
    EXPECT_EQ("0", Eval("select('#', newMask(nil))"));
    EXPECT_EQ("mask.png 0", Eval("table.concat({readMask(newMask('mask.png'))}, ' ')"));
    EXPECT_EQ("12 0", Eval("table.concat({readMask(newMask(12))}, ' ')"));
    EXPECT_EQ("m.png 2", Eval("table.concat({readMask(newMask('m.png', dir2))}, ' ')"));
    Run("bogus = newMask('x'); marker = io.stdout");
    // A light userdata that is no directory value is ignored, and the base directory falls back to
    // 0.
    lua_pushlightuserdata(L, &adapter);
    lua_setglobal(L, "light");
    EXPECT_EQ("m.png 0", Eval("table.concat({readMask(newMask('m.png', light))}, ' ')"));
    EXPECT_NE(std::string::npos, Eval("readMask(io.stdout)").find("bad argument #1"));
    Run("bogus = nil; collectgarbage('collect')");
}

} // namespace
