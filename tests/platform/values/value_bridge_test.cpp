// The Lua/native value bridge and its C functions for plugins.
#include "KestroNativeValue.h"
#include "Vun_KestroLuaObjC.h"
#include "Vun_NativeValue.h"

#include "image_files.h"
#include "test_game.h"

#include <gtest/gtest.h>

using Vun::KestroLuaObjC;
using Vun::NativeValue;

namespace {

// A game whose Lua state has the system library (for file tables).
class ValueBridge : public TestGame::GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        ASSERT_EQ(0, Load({{"main", "return"}}));
        L = fRuntime->VMState();
    }

    // Evaluates expression and leaves its value on the stack.
    void Push(const std::string& expression)
    {
        std::string code = "return " + expression;
        ASSERT_EQ(0, luaL_loadstring(L, code.c_str())) << lua_tostring(L, -1);
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
    }

    // Runs a Lua statement with the value at the top as global `v`.
    std::string Check(const std::string& expression)
    {
        lua_setglobal(L, "v");
        return Eval(expression);
    }

    lua_State* L = nullptr;
};

NativeValue Dict(std::initializer_list<std::pair<NativeValue, NativeValue>> entries)
{
    NativeValue d = NativeValue::NewDictionary();
    for (const auto& [k, v] : entries)
    {
        d.Set(k, v);
    }
    return d;
}

NativeValue S(const char* s) { return NativeValue::String(s); }
NativeValue N(double n) { return NativeValue::Number(n); }
NativeValue B(bool b) { return NativeValue::Bool(b); }

} // namespace

TEST_F(ValueBridge, LuaValuesBecomeNativeValuesOfTheirOwnKind)
{
    struct Case {
        const char* lua;
        NativeValue expected;
    };
    const Case cases[] = {
        {"true", B(true)},
        {"false", B(false)},
        {"1", N(1)},
        {"0", N(0)},
        {"-2.5", N(-2.5)},
        {"'text'", S("text")},
        {"'a\\0b'", NativeValue::String(std::string("a\0b", 3))},
        {"'caf\\195\\169'", S("caf\xC3\xA9")},
        // Not UTF-8: read as Mac OS Roman (0x8A is a-umlaut).
        {"'\\138'", S("\xC3\xA4")},
        {"nil", NativeValue()},
        {"print", NativeValue()},
        {"coroutine.create(function() end)", NativeValue()},
        {"{}", NativeValue::NewDictionary()},
        {"{10, 'x', true}", Dict({{N(1), N(10)}, {N(2), S("x")}, {N(3), B(true)}})},
        {"{a = 1, b = {c = false}, [true] = 'yes'}",
         Dict({{S("a"), N(1)}, {S("b"), Dict({{S("c"), B(false)}})}, {B(true), S("yes")}})},
        // Keys and values without a native form are left out.
        {"{f = print, [{}] = 1, [print] = 2, ok = 3}", Dict({{S("ok"), N(3)}})},
        // A file table without baseDir is a plain table.
        {"{filename = 'x.png'}", Dict({{S("filename"), S("x.png")}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lua);
        Push(c.lua);
        const int top = lua_gettop(L);
        NativeValue value = KestroLuaObjC::ToValue(L, -1);
        EXPECT_EQ(top, lua_gettop(L));
        EXPECT_EQ(c.expected, value);
        // Booleans never compare equal to numbers.
        if (value.IsBool())
        {
            EXPECT_NE(N(value.GetBool() ? 1 : 0), value);
        }
        lua_pop(L, 1);
    }
}

TEST_F(ValueBridge, NativeValuesPushAndComeBackUnchanged)
{
    NativeValue nested = Dict({{S("name"), S("n")},
                               {S("on"), B(true)},
                               {S("count"), N(1)},
                               {N(7), S("seven")},
                               {S("inner"), Dict({{S("list"), NativeValue::NewArray({N(1), B(false), S("z")})}})}});
    Push("nil");
    lua_pop(L, 1);
    ASSERT_TRUE(KestroLuaObjC::PushLuaValue(L, nested));
    EXPECT_EQ("true|boolean|number|seven|false|z|nil",
              Check("tostring(v.on) .. '|' .. type(v.on) .. '|' .. type(v.count) .. '|' .. v[7] .. '|' .. "
                    "tostring(v.inner.list[2]) .. '|' .. v.inner.list[3] .. '|' .. tostring(v.inner.list[4])"));

    // The array came back as a dictionary keyed by numbers; the rest as it was.
    lua_getglobal(L, "v");
    NativeValue back = KestroLuaObjC::ToValue(L, -1);
    lua_pop(L, 1);
    NativeValue expected = nested;
    expected.Set("inner", Dict({{S("list"), Dict({{N(1), N(1)}, {N(2), B(false)}, {N(3), S("z")}})}}));
    EXPECT_EQ(expected, back);

    // Null, bytes and images have no Lua form: nothing is pushed.
    const int top = lua_gettop(L);
    EXPECT_FALSE(KestroLuaObjC::PushLuaValue(L, NativeValue()));
    EXPECT_FALSE(KestroLuaObjC::PushLuaValue(L, NativeValue::Bytes({1, 2})));
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(ValueBridge, ArrayElementsWithoutALuaFormLeaveTheirIndexEmpty)
{
    NativeValue array = NativeValue::NewArray({S("a"), NativeValue::Bytes({1}), N(3)});
    const int top = lua_gettop(L);
    EXPECT_FALSE(KestroLuaObjC::PushArray(L, array));
    ASSERT_EQ(top + 1, lua_gettop(L));
    EXPECT_EQ("a nil 3", Check("tostring(v[1]) .. ' ' .. tostring(v[2]) .. ' ' .. tostring(v[3])"));

    // As a value of a dictionary, the array is still one value pushed.
    KestroValue* d = KestroValueNewDictionary();
    KestroValue* a = KestroValueNewArray();
    KestroValueArrayAppend(a, KestroValueNewBytes("x", 1));
    KestroValueDictionarySet(d, "a", a);
    KestroValueDictionarySet(d, "skip", KestroValueNewBytes("y", 1));
    EXPECT_EQ(1, KestroLuaPushValue(L, d));
    EXPECT_EQ("table nil", Check("type(v.a) .. ' ' .. tostring(v.skip)"));
    KestroValueRelease(d);
}

TEST_F(ValueBridge, ATableThatContainsItselfConvertsInBoundedSize)
{
    Push("(function() local t = {name = 't'}; t.self = t; t.list = {t, {back = t}}; return t end)()");
    NativeValue value = KestroLuaObjC::ToValue(L, -1);
    lua_pop(L, 1);
    // The recurrences are left out; the rest of the table is kept.
    EXPECT_EQ(Dict({{S("name"), S("t")}, {S("list"), Dict({{N(2), NativeValue::NewDictionary()}})}}), value);

    // A table shared by two branches (no cycle) is converted in both.
    Push("(function() local s = {1}; return {a = s, b = s} end)()");
    NativeValue shared = KestroLuaObjC::ToValue(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(Dict({{S("a"), Dict({{N(1), N(1)}})}, {S("b"), Dict({{N(1), N(1)}})}}), shared);
}

TEST_F(ValueBridge, FileTablesBecomeTheFilesBytesOrImage)
{
    ImageFiles::Picture picture(2, 1, 0xFF0000FFu);
    ASSERT_TRUE(ImageFiles::WriteFile(fGame.fDirectory + "/red.png", ImageFiles::PngBytes(picture)));
    ASSERT_TRUE(ImageFiles::WriteFile(fGame.fDirectory + "/data.bin", {'a', 0, 'b'}));

    Push("{filename = 'red.png', baseDir = system.ResourceDirectory, type = 'image'}");
    NativeValue image = KestroLuaObjC::ToValue(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(image.IsImage());
    EXPECT_EQ(2u, image.GetImage()->fWidth);
    EXPECT_EQ(1u, image.GetImage()->fHeight);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF}), image.GetImage()->fPixels);

    Push("{filename = 'data.bin', baseDir = system.ResourceDirectory}");
    EXPECT_EQ(NativeValue::Bytes({'a', 0, 'b'}), KestroLuaObjC::ToValue(L, -1));
    lua_pop(L, 1);

    // A resource that is not there resolves no path: the table stays a table.
    Push("{filename = 'missing.png', baseDir = system.ResourceDirectory}");
    NativeValue missing = KestroLuaObjC::ToValue(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(missing.IsDictionary());
    EXPECT_EQ(S("missing.png"), *missing.Find("filename"));
}

TEST_F(ValueBridge, PluginFunctionsCreateDictionariesOnlyForAbsoluteIndices)
{
    Push("{flag = true, n = 1, s = 'x'}");
    EXPECT_EQ(nullptr, KestroLuaCreateDictionary(L, -1));
    KestroValue* d = KestroLuaCreateDictionary(L, lua_gettop(L));
    lua_pop(L, 1);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(kKestroValueDictionary, KestroValueGetType(d));
    EXPECT_EQ(kKestroValueBool, KestroValueGetType(KestroValueDictionaryGet(d, "flag")));
    EXPECT_EQ(kKestroValueNumber, KestroValueGetType(KestroValueDictionaryGet(d, "n")));
    EXPECT_STREQ("x", KestroValueGetString(KestroValueDictionaryGet(d, "s"), nullptr));

    // Booleans made by a plugin push as booleans, numbers as numbers.
    KestroValueDictionarySet(d, "yes", KestroValueNewBool(1));
    KestroValueDictionarySet(d, "one", KestroValueNewNumber(1));
    ASSERT_EQ(1, KestroLuaPushValue(L, d));
    EXPECT_EQ("boolean number true", Check("type(v.yes) .. ' ' .. type(v.one) .. ' ' .. tostring(v.flag)"));
    KestroValueRelease(d);

    const int top = lua_gettop(L);
    EXPECT_EQ(0, KestroLuaPushValue(L, nullptr));
    EXPECT_EQ(top, lua_gettop(L));

    uint8_t pixels[2 * 4 * 2] = {};
    pixels[8] = 9;  // first pixel of row 2, with a stride of 8
    KestroValue* image = KestroValueNewImage(1, 2, pixels, 8);
    uint32_t w = 0, h = 0;
    const uint8_t* copied = static_cast<const uint8_t*>(KestroValueGetImage(image, &w, &h));
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(1u, w);
    EXPECT_EQ(2u, h);
    EXPECT_EQ(9, copied[4]);
    EXPECT_EQ(nullptr, KestroValueNewImage(0, 2, pixels, 8));
    KestroValueRelease(image);

    // An image shows as an image object of its size on the stage.
    std::vector<uint8_t> rgba(2 * 3 * 4, 0x80);
    KestroValue* picture = KestroValueNewImage(2, 3, rgba.data(), 8);
    ASSERT_EQ(1, KestroLuaPushImage(L, picture));
    KestroValueRelease(picture);
    EXPECT_EQ("2x3 true", Check("v.width .. 'x' .. v.height .. ' ' .. tostring(v.parent ~= nil)"));

    // Nothing to show: nothing pushed.
    EXPECT_EQ(0, KestroLuaPushImage(L, nullptr));
    KestroValue* text = KestroValueNewString("x", 1);
    EXPECT_EQ(0, KestroLuaPushImage(L, text));
    KestroValueRelease(text);
    KestroNativeViewAdapter adapter = {};
    EXPECT_EQ(0, KestroPushNativeObject(L, &adapter, 10, 20, 0, 50));
    EXPECT_EQ(0, KestroPushNativeObject(L, &adapter, 10, 20, 100, -1));
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(ValueBridge, StringListsKeepOnlyTheStrings)
{
    Push("{'a', 2, 'b'}");
    EXPECT_EQ(NativeValue::NewArray({S("a"), S("b")}), KestroLuaObjC::ToStringList(L, -1));
    lua_pop(L, 1);
    Push("'only'");
    EXPECT_EQ(NativeValue::NewArray({S("only")}), KestroLuaObjC::ToStringList(L, -1));
    lua_pop(L, 1);
    Push("{}");
    EXPECT_TRUE(KestroLuaObjC::ToStringList(L, -1).IsNull());
    lua_pop(L, 1);
}

TEST_F(ValueBridge, PropertiesAreReadAndWrittenByKeyThroughTheConversions)
{
    NativeValue object = Dict({{S("title"), S("a")}, {S("count"), N(3)}, {S("raw"), NativeValue::Bytes({1})}});
    const int top = lua_gettop(L);
    EXPECT_EQ(1, KestroLuaObjC::PushLuaValueForKey(L, object, "title"));
    EXPECT_EQ("a", Check("v"));
    // Absent keys and values without a Lua form push nothing.
    EXPECT_EQ(0, KestroLuaObjC::PushLuaValueForKey(L, object, "missing"));
    EXPECT_EQ(0, KestroLuaObjC::PushLuaValueForKey(L, object, "raw"));
    EXPECT_EQ(0, KestroLuaObjC::PushLuaValueForKey(L, S("not a dictionary"), "title"));
    EXPECT_EQ(top, lua_gettop(L));

    Push("{x = 1, on = true}");
    EXPECT_TRUE(KestroLuaObjC::SetLuaValueForKey(L, -1, object, "nested"));
    Push("'b'");
    EXPECT_TRUE(KestroLuaObjC::SetLuaValueForKey(L, -1, object, "title"));
    // A value without a native form changes nothing.
    Push("print");
    EXPECT_FALSE(KestroLuaObjC::SetLuaValueForKey(L, -1, object, "title"));
    NativeValue text = S("text");
    EXPECT_FALSE(KestroLuaObjC::SetLuaValueForKey(L, -2, text, "title"));
    lua_settop(L, top);
    EXPECT_EQ(Dict({{S("title"), S("b")},
                    {S("count"), N(3)},
                    {S("raw"), NativeValue::Bytes({1})},
                    {S("nested"), Dict({{S("x"), N(1)}, {S("on"), B(true)}})}}),
              object);

    // The plain functions go the same way.
    ASSERT_TRUE(Vun::KestroLuaObjCPushValue(L, object));
    EXPECT_TRUE(Vun::KestroLuaObjCPushTable(L, Dict({{S("k"), N(2)}})));
    Vun::KestroLuaObjCCopyEntries(L, top + 1, Dict({{S("extra"), B(false)}}));
    EXPECT_EQ(Dict({{S("k"), N(2)}}), Vun::KestroLuaObjCToValue(L, -1));
    lua_pop(L, 1);
    NativeValue back = Vun::KestroLuaObjCToDictionary(L, top + 1);
    EXPECT_EQ(B(false), *back.Find("extra"));
    EXPECT_EQ(S("b"), *back.Find("title"));
    lua_settop(L, top);
}
