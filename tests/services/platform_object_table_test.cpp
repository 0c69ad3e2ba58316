// The property tables of the native display objects: the object's own keys
// first, then its bound native-property functions, then every display
// object's keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_game.h"

#include "Vun_Display.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_PlatformDisplayObjectProxyVTable.h"
#include "Vun_StageObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace TestGame;

namespace {

// Knows the key "text" (and claims "x" for itself); native property "hint".
class NativeBox : public Vun::PlatformDisplayObject {
public:
    explicit NativeBox(Vun_Allocator* allocator) : PlatformDisplayObject(allocator) {}
    void Draw(Vun::Renderer&) const override {}
    void GetSelfBounds(Vun::Rect& rect) const override { rect = Vun::Rect(-5, -5, 5, 5); }
    bool Initialize() override { return true; }
    // Selects the text box table, so every access to "box" in Lua is resolved through that table
    // before its parent.
    const Vun::LuaProxyVTable& GetProxyVTable() const override { return GetTextBoxProxyVTable(); }

    // Returning 0 lets the lookup go on to the next stage, which is how box.isVisible still finds
    // the display object's value.
    int ValueForKey(lua_State* L, const char* key) const override
    {
        if (std::string(key) == "text")
        {
            lua_pushstring(L, fText.c_str());
            return 1;
        }
        return 0;
    }
    // False passes the assignment on in the same way, so box.x = 12 ends up with the display
    // object's own setter.
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override
    {
        if (std::string(key) == "text")
        {
            fText = lua_tostring(L, valueIndex);
            return true;
        }
        return false;
    }
    int GetNativeProperty(lua_State* L, const char* key) override
    {
        if (std::string(key) != "hint") return PlatformDisplayObject::GetNativeProperty(L, key);
        lua_pushstring(L, "native");
        return 1;
    }

    std::string fText = "abc";
};

class NativeTable : public GameFixture {
protected:
    // The proxy is created only after the run loop has begun and the object is on the stage;
    // pushing it depends on InitProxy having run.
    void SetUp() override
    {
        GameFixture::SetUp();
        ASSERT_EQ(0, Load({{"main", ""}}));
        fRuntime->BeginRunLoop();
        L = fRuntime->VMState();
        fBox = new NativeBox(fPlatform->GetAllocator());
        fRuntime->GetDisplay().GetStage()->Insert(-1, fBox, false);
        fBox->InitProxy(L);
        fBox->GetProxy()->Push(L);
        lua_setglobal(L, "box");
    }

    lua_State* L = nullptr;
    NativeBox* fBox = nullptr;
};

} // namespace

TEST_F(NativeTable, OwnKeysThenNativeFunctionsThenDisplayObjectKeys)
{
    // The native property is read with both ':' and '.', since the function found in the table is
    // already bound to the box. The 'xyz' case leaves its text behind for the check after the
    // loop, and an unknown key gives nil rather than an error.
    const std::pair<const char*, const char*> cases[] = {
        {"box.text", "abc"},
        {"(function() box.text = 'xyz' return box.text end)()", "xyz"},
        {"box:getNativeProperty('hint')", "native"},
        {"box.getNativeProperty('hint')", "native"},
        {"(function() box.x = 12 return box.x end)()", "12"},
        {"box.isVisible", "true"},
        {"box.unknownKey", "nil"},
    };
    for (const auto& [expression, expected] : cases)
    {
        EXPECT_EQ(expected, Eval(expression)) << expression;
    }
    // Reads the C++ member directly, to show that the Lua assignment reached the object and was
    // not just stored in the proxy table.
    EXPECT_EQ("xyz", fBox->fText);
    // An empty stack shows that neither the setup nor any of the lookups left a value behind.
    EXPECT_EQ(0, lua_gettop(L));
}

TEST(NativeTables, OnePerKindOverTheDisplayObjectTable)
{
    // The order must follow the values of Kind, because the loop below casts the index 0 to 4 to
    // that enum.
    const Vun::LuaProxyVTable* tables[] = {
        &Vun::PlatformDisplayObject::GetTextFieldProxyVTable(), &Vun::PlatformDisplayObject::GetTextBoxProxyVTable(),
        &Vun::PlatformDisplayObject::GetMapViewProxyVTable(), &Vun::PlatformDisplayObject::GetWebViewProxyVTable(),
        &Vun::PlatformDisplayObject::GetVideoProxyVTable()};
    // The set holds addresses, so its size is 5 only if no two kinds share a table.
    std::set<const Vun::LuaProxyVTable*> distinct(std::begin(tables), std::end(tables));
    EXPECT_EQ(5u, distinct.size());
    for (int kind = 0; kind < 5; ++kind)
    {
        // Compares addresses, not contents: each getter must return the very instance that
        // Constant gives for its kind.
        EXPECT_EQ(tables[kind], &Vun::LuaPlatformDisplayObjectProxyVTable::Constant(
                                    static_cast<Vun::LuaPlatformDisplayObjectProxyVTable::Kind>(kind)));
        // The shared parent is where keys that a native table does not handle are looked up next.
        EXPECT_EQ(&Vun::LuaDisplayObjectProxyVTable::Constant(), &tables[kind]->Parent());
    }
}
