// The json module over dkjson: round trips, nulls, pretty-printing, files and
// the error paths.

#include "lua_libraries_fixture.h"

#include <cstdio>
#include <fstream>

namespace {

using KestroTest::LuaLibraries;

// Each test runs Lua snippets through Run and compares the text of their results, joined by
// spaces; an empty string means the snippet ran without error and returned nothing. SetUp stores
// the module in the global json after the base SetUp, so the snippets can use it without requiring
// it. The tests go from strings in memory, through encoding and pretty-printing, to files that
// DecodeFile writes and removes itself.
class JsonLibrary : public LuaLibraries {
protected:
    void SetUp() override
    {
        LuaLibraries::SetUp();
        ASSERT_EQ("", Run("json = require('json')"));
    }
};

TEST_F(JsonLibrary, IsTheDependencyTableWithItsVersion)
{
    EXPECT_EQ("true dkjson 2.6-1 true", Run(
        "return rawequal(json, require('dkjson')), json.version, type(json.quotestring) == 'function'"));
}

TEST_F(JsonLibrary, RoundTripAndNulls)
{
    // Lua's decimal escapes \195\169 are the same two UTF-8 bytes as \xC3\xA9 in the expected
    // text. The closing nil is decode's third result, the message, which stays unset on success.
    EXPECT_EQ("1 3 x\"y\n\xC3\xA9 true 0.5 -1e+300 nil", Run(R"lua(
        local text = json.encode({ a = 1, list = { 1, 2, 3 }, s = "x\"y\n\195\169", t = true, f = 0.5, big = -1e300 })
        local value, position, message = json.decode(text)
        return value.a, #value.list, value.s, value.t, value.f, value.big, message
    )lua"));
    // Without a third argument a JSON null decodes to nil, so the key a is simply absent. With
    // json.null passed in, the array slot keeps that marker, and encode turns it back into null.
    EXPECT_EQ("nil 2 true [null] {\"a\":null}", Run(R"lua(
        local plain = json.decode('{"a":null,"b":2}')
        local withNull = json.decode('[null]', 1, json.null)
        return plain.a, plain.b, rawequal(withNull[1], json.null), json.encode({ json.null }), json.encode({ a = json.null })
    )lua"));
}

TEST_F(JsonLibrary, DecodeErrors)
{
    // luaL_loadstring-style chunk names are the code itself, so this prefix shows that the error
    // is blamed on the calling line, not on a line inside the module.
    EXPECT_EQ("error: [string \"json.decode(nil)\"]:1: json.decode called with nil string", Run("json.decode(nil)"));
    // Malformed text, unlike a nil argument, does not raise: the value is nil and the message says
    // why.
    EXPECT_EQ("nil true", Run(R"lua(
        local value, position, message = json.decode('{"a":')
        return value, type(message) == "string" and #message > 0
    )lua"));
    // Deep nesting from outside raises a Lua error rather than crashing.
    EXPECT_EQ("false", Run("return (pcall(json.decode, string.rep('[', 300000)))"));
}

TEST_F(JsonLibrary, EncodeWritesUnencodableValuesAsErrorText)
{
    // Kept on purpose: the whole call does not fail, so callers must not rely
    // on encode raising for functions or cycles.
    EXPECT_EQ("true true", Run(R"lua(
        local cycle = {}
        cycle.self = cycle
        local withFunction = json.encode({ f = print })
        local withCycle = json.encode(cycle)
        return withFunction:find("not supported") ~= nil, withCycle:find("cycle") ~= nil
    )lua"));
    // An exception handler that raises makes encode fail after all. The parentheses around pcall
    // keep only its first result, so the message is dropped.
    EXPECT_EQ("false", Run("return (pcall(json.encode, { f = print }, { exception = function(reason) error(reason) end }))"));
}

TEST_F(JsonLibrary, Prettify)
{
    // The input has b before a, so finding "a" first in the output shows that the keys were
    // sorted.
    EXPECT_EQ("true", Run(R"lua(
        local text = json.prettify('{"b":1,"a":{"y":2,"x":3},"c":[1,2]}')
        local a, b, c = text:find('"a"'), text:find('"b"'), text:find('"c"')
        return a < b and b < c and text:find("\n") ~= nil
    )lua"));
    struct Case { const char* input; const char* expected; };
    // Expected is the result's type and the number of lines printed. One trailing "\n" is
    // accepted, but "\r\n" counts as extra data: nil and one warning.
    const Case cases[] = {
        { "'{}'", "string 0" },
        { "'{}\\n'", "string 0" },
        { "'{}\\r\\n'", "nil 1" },
        { "'{} x'", "nil 1" },
    };
    for (const Case& c : cases)
    {
        // Emptied for each case so that #printed counts that case alone; the last case's warning
        // is still there for the check after the loop.
        ASSERT_EQ("", Run("printed = {}"));
        EXPECT_EQ(c.expected, Run(std::string("return type(json.prettify(") + c.input + ")), #printed")) << c.input;
    }
    EXPECT_EQ("Warning: json.prettify: extra data at end of JSON", Run("return printed[1]"));

    // Here expected is only a fragment, as the rest may vary: with the keys 1 and "a", Lua's
    // wording depends on which one the sort compares first.
    const Case errors[] = {
        { "json.prettify(nil)", "json.prettify called with nil string" },
        { "json.prettify(5)", "json.prettify takes a string or a table (got number)" },
        { "json.prettify('{')", "json.prettify: invalid input: " },
        { "json.prettify({ 1, a = 2 })", "attempt to compare" },
    };
    for (const Case& c : errors)
    {
        std::string result = Run(c.input);
        EXPECT_EQ(0u, result.find(std::string("error: [string \"") + c.input + "\"]:1: ")) << result;
        EXPECT_NE(std::string::npos, result.find(c.expected)) << result;
    }
}

TEST_F(JsonLibrary, DecodeFile)
{
    std::string good = ::testing::TempDir() + "json_decode_good.json";
    std::string bad = ::testing::TempDir() + "json_decode_bad.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before Lua
    // opens the file.
    std::ofstream(good) << "{\"name\": \"kestro\", \"list\": [1, 2]}";
    std::ofstream(bad) << "{\"name\": ";
    EXPECT_EQ("kestro 2 0 nil", Run("local v, p, m = json.decodeFile('" + good + "') return v.name, #v.list, p, m"));
    // A position above 0 marks a syntax error. Success and a file that cannot be opened both give
    // 0, so only the message tells those two apart.
    EXPECT_EQ("nil true true", Run("local v, p, m = json.decodeFile('" + bad + "') return v, p > 0, type(m) == 'string'"));
    EXPECT_EQ("nil 0 true", Run(
        "local v, p, m = json.decodeFile('" + good + ".missing') return v, p, m:find('^Cannot open file ') ~= nil"));
    // Only regular files are read: a folder or a device fails at once.
    EXPECT_EQ("nil 0 Cannot open file /dev/zero: it is not a regular file",
              Run("return table.concat({tostring(json.decodeFile('/dev/zero'))}, ' ', 1, 1) .. ' ' .. "
                  "select(2, json.decodeFile('/dev/zero')) .. ' ' .. select(3, json.decodeFile('/dev/zero'))"));
    EXPECT_EQ("true", Run("return select(3, json.decodeFile('/tmp')) == 'Cannot open file /tmp: it is a folder'"));
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

} // namespace
