// Preference values, their conversions and the preference records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Vun_Preference.h"
#include "Vun_PreferenceValue.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

using Vun::OperationResult;
using Vun::Preference;
using Vun::PreferenceCollection;
using Vun::PreferenceValue;
using Vun::SharedPtr;
using Vun::ValueResult;

namespace {

// Tail of the message for a value that does not fit its target. Bounds() puts the type name in
// front, so rows of the number table need to hold only that name.
const char* const kBounds = ". Preference value exceeds its bounds.";

// A value whose type id no conversion knows.
class UnknownValue : public PreferenceValue {
public:
    // The conversions below use ids 0 to 11, so 12 is the first id past them and no source-type
    // branch can match it.
    UnknownValue() { fType = 12; }
};

// Success and failure share one text field, which lets a table row state a single expected string
// whichever way the conversion goes.
struct Outcome {
    bool ok;
    std::string text;  // the value as text on success, the message on failure
};

// Runs one conversion through ToValueType and reads the result back with ToString, so results of
// every target type compare as text. A success must also carry the requested type id; that check
// is an EXPECT, so a mismatch is recorded and the text is still returned.
Outcome Convert(const PreferenceValue& value, int32_t type) {
    ValueResult<PreferenceValue> r = value.ToValueType(type);
    if (r.HasFailed()) {
        return {false, r.GetMessage()};
    }
    EXPECT_EQ(type, r.GetValue().GetType());
    // The string behind the shared pointer is copied into the Outcome, so the text stays valid
    // after r is gone.
    return {true, *r.GetValue().ToString().GetValue()};
}

// Bounds("8-bit signed integer") gives "Cannot convert to 8-bit signed integer. Preference value
// exceeds its bounds."
std::string Bounds(const char* name) { return std::string("Cannot convert to ") + name + kBounds; }
// Message for source text that yields no number or boolean for the target. Digits too long for a
// 32-bit signed integer, such as "99999999999", are expected to end here as well and not in the
// bounds message.
std::string StringFail(const char* name) {
    return std::string("Preference's string value cannot be converted to ") + name + ".";
}

} // namespace

TEST(OperationResult, MessagesAreNeverNull) {
    // The cast gives the null a const char* type, which settles the constructor overload. A null
    // message must read back as "" even on a successful result.
    OperationResult none(true, static_cast<const char*>(nullptr));
    OperationResult empty(false, "");
    EXPECT_STREQ("", none.GetMessage());
    EXPECT_STREQ("", empty.GetMessage());
    // Compares addresses, not characters: an empty message has to reuse the one shared empty
    // string.
    EXPECT_EQ(OperationResult::EmptySharedString().Get(), empty.GetMessageShared().Get());
    EXPECT_TRUE(empty.HasFailed());

    OperationResult failed = OperationResult::FailedWith("disk full");
    OperationResult copy = failed;
    EXPECT_STREQ("disk full", copy.GetMessage());
    // Copying a result shares its message string, so both hold the same pointer.
    EXPECT_EQ(failed.GetMessageShared().Get(), copy.GetMessageShared().Get());
    EXPECT_TRUE(OperationResult::Success().HasSucceeded());

    // A failed result still has a value to read. For a shared string that value must be a non-null
    // pointer to an empty string, so callers may dereference it without checking for failure
    // first.
    ValueResult<SharedPtr<std::string>> text = ValueResult<SharedPtr<std::string>>::FailedWith("x");
    ASSERT_TRUE(text.GetValue().NotNull());
    EXPECT_EQ("", *text.GetValue());
}

// Every conversion target against the bounds that matter for it.
TEST(PreferenceValue, NumberConversionBounds) {
    // The constructor argument fixes the source type, hence the casts in the rows. Floating values
    // round to the nearest whole number, halves away from zero, before the range check: 2.5 gives
    // 3 and -2.5 gives -3, 127.4 fits 8 bits as 127, while 127.6 becomes 128 and fails. For
    // unsigned targets -0.4 rounds to 0 and passes, but -0.7 rounds to -1 and fails.
    struct Case {
        PreferenceValue value;
        // The rows pair the ids with types: 1 to 4 are signed integers of 8, 16, 32 and 64 bits, 5
        // to 8 the unsigned ones, 9 single and 10 double precision.
        int32_t target;
        bool ok;
        // Floating results print with six significant digits, so 4294967295 as a double is
        // expected as "4.29497e+09" and 999999999999999 as "1e+15".
        const char* expected;  // value text, or the target's message name on failure
    };
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Integer sources are checked exactly: 32768 fails for 16 bits. A float or double lying
    // exactly one past a 32-bit or 64-bit maximum is accepted and clamped instead, so
    // 2147483648.0f gives 2147483647; NaN and infinity fail. Integers become floating point only
    // while their digits are kept: up to 999999 either side of zero for single precision, and
    // 999999999999999 for double. A double too large for single precision, 1e300, succeeds as
    // "inf".
    const Case cases[] = {
        // boolean source
        {PreferenceValue(true), 1, true, "1"},
        {PreferenceValue(true), 9, true, "1"},
        // 8-bit signed
        {PreferenceValue(2.5), 1, true, "3"},
        {PreferenceValue(-2.5), 1, true, "-3"},
        {PreferenceValue(127.4), 1, true, "127"},
        {PreferenceValue(127.6), 1, false, "8-bit signed integer"},
        {PreferenceValue(int16_t(-128)), 1, true, "-128"},
        {PreferenceValue(int16_t(-129)), 1, false, "8-bit signed integer"},
        // 16-bit signed
        {PreferenceValue(int32_t(32767)), 2, true, "32767"},
        {PreferenceValue(int32_t(32768)), 2, false, "16-bit signed integer"},
        // 32-bit signed
        {PreferenceValue(uint32_t(4294967295u)), 3, false, "32-bit signed integer"},
        {PreferenceValue(2147483648.0f), 3, true, "2147483647"},
        {PreferenceValue(kNaN), 3, false, "32-bit signed integer"},
        {PreferenceValue(-2147483648.0), 3, true, "-2147483648"},
        // 64-bit signed
        {PreferenceValue(9223372036854775808.0), 4, true, "9223372036854775807"},
        {PreferenceValue(uint64_t(9223372036854775808ull)), 4, false, "64-bit signed integer"},
        {PreferenceValue(std::numeric_limits<double>::infinity()), 4, false, "64-bit signed integer"},
        // unsigned: a negative value never converts
        {PreferenceValue(int16_t(-1)), 5, false, "8-bit unsigned integer"},
        {PreferenceValue(int16_t(-1)), 6, false, "16-bit unsigned integer"},
        {PreferenceValue(int16_t(-1)), 7, false, "32-bit unsigned integer"},
        {PreferenceValue(int16_t(-1)), 8, false, "64-bit unsigned integer"},
        {PreferenceValue(-0.7), 7, false, "32-bit unsigned integer"},
        {PreferenceValue(-0.4), 7, true, "0"},
        {PreferenceValue(int32_t(255)), 5, true, "255"},
        {PreferenceValue(int32_t(256)), 5, false, "8-bit unsigned integer"},
        {PreferenceValue(int32_t(65536)), 6, false, "16-bit unsigned integer"},
        {PreferenceValue(4294967296.0f), 7, true, "4294967295"},
        {PreferenceValue(18446744073709551616.0), 8, true, "18446744073709551615"},
        // single float
        {PreferenceValue(int32_t(999999)), 9, true, "999999"},
        {PreferenceValue(int32_t(1000000)), 9, false, "single precision float"},
        {PreferenceValue(int64_t(-999999)), 9, true, "-999999"},
        {PreferenceValue(int64_t(-1000000)), 9, false, "single precision float"},
        {PreferenceValue(uint32_t(1000000)), 9, false, "single precision float"},
        {PreferenceValue(uint16_t(65535)), 9, true, "65535"},
        {PreferenceValue(1e300), 9, true, "inf"},
        // double
        {PreferenceValue(uint32_t(4294967295u)), 10, true, "4.29497e+09"},
        {PreferenceValue(int64_t(999999999999999ll)), 10, true, "1e+15"},
        {PreferenceValue(int64_t(1000000000000000ll)), 10, false, "double precision float"},
        {PreferenceValue(uint64_t(1000000000000000ull)), 10, false, "double precision float"},
        {PreferenceValue(0.5f), 10, true, "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("target ") + std::to_string(c.target) + " expected " + c.expected);
        Outcome o = Convert(c.value, c.target);
        EXPECT_EQ(c.ok, o.ok);
        // On failure the row holds only the type name, so Bounds() builds the full message before
        // the comparison.
        EXPECT_EQ(c.ok ? std::string(c.expected) : Bounds(c.expected), o.text);
    }
}

TEST(PreferenceValue, StringConversions) {
    struct Case {
        const char* text;
        int32_t target;
        bool ok;
        // Failures are spelled out in full here, since a string source can fail with either of two
        // messages.
        const char* expected;  // value text, or the full message
    };
    // Kept in a named string because the rows store its c_str(); a temporary would leave them with
    // dangling pointers.
    const std::string int32Fail = StringFail("32-bit signed integer");
    // Numbers are read from the front of the text: leading spaces are skipped and trailing
    // characters ignored, so "12abc" gives 12, while "abc" has nothing to read and fails. Empty
    // text counts as 0 for a number but is refused for a boolean, as is "0". A minus sign never
    // wraps into an unsigned target: "-1" fails on bounds, yet "-0" gives 0.
    const Case cases[] = {
        {"12abc", 3, true, "12"},
        {" 7", 3, true, "7"},
        {"", 3, true, "0"},
        {"", 9, true, "0"},
        {"abc", 3, false, int32Fail.c_str()},
        {"99999999999", 3, false, int32Fail.c_str()},
        {"-1", 7, false, "Cannot convert to 32-bit unsigned integer. Preference value exceeds its bounds."},
        {"-1", 8, false, "Cannot convert to 64-bit unsigned integer. Preference value exceeds its bounds."},
        {" -3", 5, false, "Cannot convert to 8-bit unsigned integer. Preference value exceeds its bounds."},
        {"-0", 6, true, "0"},
        {"18446744073709551615", 8, true, "18446744073709551615"},
        {"300", 5, false, "Cannot convert to 8-bit unsigned integer. Preference value exceeds its bounds."},
        {"200", 1, false, "Cannot convert to 8-bit signed integer. Preference value exceeds its bounds."},
        {"-100", 1, true, "-100"},
        {"200", 5, true, "200"},
        {"x1", 5, false, "Preference's string value cannot be converted to 8-bit unsigned integer."},
        {"2.5e3", 10, true, "2500"},
        {"YES", 0, true, "true"},
        {"False", 0, true, "false"},
        {"0", 0, false, "Preference's string value cannot be converted to boolean."},
        {"", 0, false, "Preference's string value cannot be converted to boolean."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' to " + std::to_string(c.target));
        Outcome o = Convert(PreferenceValue(c.text), c.target);
        EXPECT_EQ(c.ok, o.ok);
        // The right side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(c.expected, o.text);
    }
}

TEST(PreferenceValue, BooleanTextAndUnknownTypes) {
    // Floats very close to zero count as false: 1e-8 is inside the tolerance, 1e-3 outside it.
    EXPECT_FALSE(PreferenceValue(1e-8f).ToBoolean().GetValue());
    EXPECT_TRUE(PreferenceValue(1e-3f).ToBoolean().GetValue());
    // The low 32 bits of 1 << 40 are all zero, so a test that first narrowed the value to 32 bits
    // would wrongly give false.
    EXPECT_TRUE(PreferenceValue(int64_t(1) << 40).ToBoolean().GetValue());
    // An 8-bit value must print as a number; streamed as a char it would come out as a single
    // character.
    EXPECT_EQ("-5", *PreferenceValue(int8_t(-5)).ToString().GetValue());
    EXPECT_EQ("0.333333", *PreferenceValue(1.0 / 3.0).ToString().GetValue());

    UnknownValue unknown;
    // Covers every target id from boolean (0) to string (11). The unknown source must fail even
    // for the string target, with the target's name in the message.
    for (int32_t type = 0; type <= 11; ++type) {
        ValueResult<PreferenceValue> r = unknown.ToValueType(type);
        EXPECT_TRUE(r.HasFailed());
        EXPECT_EQ(std::string("Cannot convert to ") + PreferenceValue::GetTypeName(type) +
                      ". Preference value type is unknown.",
                  r.GetMessage());
    }
    // The reverse case: the source type is known and the target id is not, which has a message of
    // its own.
    EXPECT_STREQ("PreferenceValue::ToValueType() method was given an unknown type to convert to.",
                 PreferenceValue(1.0).ToValueType(12).GetMessage());
}

TEST(PreferenceValue, AcceptedTypes) {
    // Builds the accepted set from a list of ids. The order of the list carries no meaning, since
    // the set sorts its ids, as the end of this test checks.
    auto accept = [](const PreferenceValue& value, std::initializer_list<int32_t> ids) {
        PreferenceValue::TypeSet set;
        for (int32_t id : ids) set.Add(id);
        return value.ToAcceptedType(set);
    };
    // Both types are accepted, but a 32-bit integer would lose the .5, so the double is chosen.
    // "3.0" below has no fraction to lose and may become an integer.
    ValueResult<PreferenceValue> r = accept(PreferenceValue("3.5"), {3, 10});
    EXPECT_EQ(10, r.GetValue().GetType());
    r = accept(PreferenceValue("3.0"), {3});
    ASSERT_TRUE(r.HasSucceeded());
    EXPECT_EQ(3, r.GetValue().ToSignedInt32().GetValue());
    // The 8-bit unsigned type cannot hold -5, so the choice falls on the 16-bit signed one. In the
    // same way 300 is too big for type 5 and goes to type 6.
    r = accept(PreferenceValue("-5"), {5, 2});
    ASSERT_TRUE(r.HasSucceeded());
    EXPECT_EQ(2, r.GetValue().GetType());
    EXPECT_EQ(-5, r.GetValue().ToSignedInt16().GetValue());
    r = accept(PreferenceValue(int32_t(300)), {5, 6});
    EXPECT_EQ(6, r.GetValue().GetType());
    // A boolean fits both integer types; the signed one, with the lower id, is taken.
    r = accept(PreferenceValue(true), {4, 8});
    EXPECT_EQ(4, r.GetValue().GetType());
    r = accept(PreferenceValue(int32_t(7)), {11});
    EXPECT_EQ("7", *r.GetValue().ToString().GetValue());
    r = accept(PreferenceValue("abc"), {3, 9});
    EXPECT_STREQ("Failed to convert preference value to an accepted type.", r.GetMessage());
    EXPECT_STREQ("Given an empty type set.", accept(PreferenceValue(1.0), {}).GetMessage());

    PreferenceValue::TypeSet set;
    // The second 7 is dropped and the ids come back in ascending order, 2 then 7, whatever order
    // they were added in.
    set.Add(7);
    set.Add(2);
    set.Add(7);
    EXPECT_EQ(2, set.Count());
    EXPECT_EQ(2, set.GetByIndex(0).GetValue());
    EXPECT_EQ(7, set.GetByIndex(1).GetValue());
    EXPECT_STREQ("Index out of range.", set.GetByIndex(-1).GetMessage());
    // With two entries the valid indices are 0 and 1, so an index equal to the count already
    // fails.
    EXPECT_STREQ("Index out of range.", set.GetByIndex(2).GetMessage());
    EXPECT_TRUE(set.HasIntegerType());
    EXPECT_FALSE(set.HasFloatType());
}

TEST(PreferenceValue, EqualsAndSharing) {
    PreferenceValue a("text");
    PreferenceValue b = a;
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a.Equals(PreferenceValue("text")));
    EXPECT_FALSE(a.Equals(PreferenceValue("Text")));
    // Floats near 1 are about 1.2e-7 apart, so adding 1e-8 rounds back to 1.0f and both sides hold
    // the same number.
    EXPECT_TRUE(PreferenceValue(1.0f).Equals(PreferenceValue(1.0f + 1e-8f)));
    // Equality includes the type: the same number stored in 32 and in 64 bits is not equal.
    EXPECT_TRUE(PreferenceValue(int32_t(1)).NotEquals(PreferenceValue(int64_t(1))));
    // Null text makes a string value (type 11), not an error, and a null shared string reads back
    // as "".
    EXPECT_EQ(11, PreferenceValue(static_cast<const char*>(nullptr)).GetType());
    EXPECT_EQ("", *PreferenceValue(SharedPtr<std::string>()).ToString().GetValue());
}

TEST(PreferenceValue, FromLua) {
    lua_State* L = luaL_newstate();
    // Seven values go on the stack in this order, and the indices 1 to 7 used below depend on it.
    lua_pushinteger(L, 3);
    // The explicit length keeps the zero byte in the middle; the comparison further down also
    // passes a length, since otherwise it would stop after "a".
    lua_pushlstring(L, "a\0b", 3);
    lua_pushnil(L);
    lua_newtable(L);
    lua_pushlightuserdata(L, L);
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_newthread(L);

    ValueResult<PreferenceValue> r = PreferenceValue::From(L, 1);
    // A Lua number is stored as a double even when it was pushed as an integer.
    EXPECT_EQ(10, r.GetValue().GetType());
    EXPECT_EQ(3.0, r.GetValue().ToDouble().GetValue());
    r = PreferenceValue::From(L, 2);
    EXPECT_EQ(std::string("a\0b", 3), *r.GetValue().ToString().GetValue());
    EXPECT_STREQ("You cannot store nil to a preference.", PreferenceValue::From(L, 3).GetMessage());
    EXPECT_STREQ("You cannot store a Lua table to a preference.", PreferenceValue::From(L, 4).GetMessage());
    EXPECT_STREQ("You cannot store Lua \"user data\" to a preference.", PreferenceValue::From(L, 5).GetMessage());
    EXPECT_STREQ("You cannot store a Lua function to a preference.", PreferenceValue::From(L, 6).GetMessage());
    EXPECT_STREQ("You cannot store a Lua thread to a preference.", PreferenceValue::From(L, 7).GetMessage());
    // The stack holds seven values, so 8 is the first index past the top.
    EXPECT_STREQ("Invalid Lua stack index.", PreferenceValue::From(L, 8).GetMessage());
    EXPECT_STREQ("Lua state pointer is null.", PreferenceValue::From(nullptr, 1).GetMessage());
    lua_close(L);
}

TEST(PreferenceCollection, AddReplaceRemove) {
    PreferenceCollection c;
    EXPECT_TRUE(c.Add("b", PreferenceValue(int32_t(1))));
    EXPECT_TRUE(c.Add("a", PreferenceValue(int32_t(2))));
    // Add never overwrites: a key already present returns false and its old value, 1, stays.
    // Entries keep the order they were added in, so "b" is still at index 0.
    EXPECT_FALSE(c.Add("b", PreferenceValue(int32_t(9))));
    EXPECT_EQ(1, c.GetByIndex(0)->GetValue().ToSignedInt32().GetValue());

    PreferenceCollection other;
    other.Add("a", PreferenceValue("new"));
    other.Add("c", PreferenceValue(true));
    // Unlike Add, AddAll replaces the values of keys already present. "a" gets its new value but
    // keeps index 1, and the new key "c" goes to the end.
    c.AddAll(other);
    ASSERT_EQ(3, c.GetCount());
    EXPECT_STREQ("a", c.GetByIndex(1)->GetKeyName());
    EXPECT_EQ("new", *c.GetByIndex(1)->GetValue().ToString().GetValue());
    EXPECT_STREQ("c", c.GetByIndex(2)->GetKeyName());

    // Removing "b" moves the later entries down, leaving "a" at 0 and "c" at 1, so index 2 is now
    // out of range.
    EXPECT_TRUE(c.RemoveAt(0));
    EXPECT_FALSE(c.RemoveAt(2));
    EXPECT_FALSE(c.RemoveAt(-1));
    EXPECT_STREQ("a", c.GetByIndex(0)->GetKeyName());
    EXPECT_FALSE(c.Contains("b"));
    EXPECT_TRUE(c.Add("b", PreferenceValue(false)));  // the index let go of the old key
    EXPECT_TRUE(c.Remove("a"));
    EXPECT_FALSE(c.Remove("a"));
    // The entries are now "c" and "b"; an index past the end gives a null pointer.
    EXPECT_EQ(nullptr, c.GetByIndex(2));
    EXPECT_STREQ("c", c.GetByIndex(0)->GetKeyName());
}

TEST(PreferenceCollection, CopySelfAssignmentAndNullKeys) {
    PreferenceCollection c;
    c.Add("x", PreferenceValue(1.5));
    // A null key is stored as the empty key, so Contains("") finds it.
    c.Add(static_cast<const char*>(nullptr), PreferenceValue("empty key"));
    PreferenceCollection& alias = c;
    // Assigns the collection to itself through a reference. An assignment that emptied its target
    // before copying would lose both entries here.
    c = alias;
    ASSERT_EQ(2, c.GetCount());
    EXPECT_TRUE(c.Contains(""));
    EXPECT_FALSE(c.Contains("y"));

    PreferenceCollection copy(c);
    PreferenceCollection assigned;
    assigned.Add("gone", PreferenceValue(true));
    // Assignment replaces the old contents and does not merge with them, so "gone" must disappear.
    assigned = c;
    EXPECT_EQ(2, copy.GetCount());
    EXPECT_EQ(2, assigned.GetCount());
    EXPECT_FALSE(assigned.Contains("gone"));
    EXPECT_STREQ("", assigned.GetByIndex(1)->GetKeyName());
    // A copied collection holds its own Preference objects, so the pointers differ while the
    // contents match.
    EXPECT_NE(c.GetByIndex(0), copy.GetByIndex(0));

    Preference p(SharedPtr<std::string>(), PreferenceValue(true));
    EXPECT_STREQ("", p.GetKeyName());
}

TEST(PreferenceReadResult, NotFoundFlagSurvivesCopies) {
    Preference::ReadValueResult notFound = Preference::ReadValueResult::PreferenceNotFound();
    EXPECT_TRUE(notFound.HasPreferenceNotFound());
    EXPECT_TRUE(notFound.HasFailed());
    EXPECT_STREQ("Preference not found.", notFound.GetMessage());
    // The flag does not come from the text: an ordinary failure with the very same message must
    // not count as not found.
    Preference::ReadValueResult other = Preference::ReadValueResult::FailedWith("Preference not found.");
    EXPECT_FALSE(other.HasPreferenceNotFound());
    // Assignment has to carry the flag along with the message and the failed state.
    other = notFound;
    EXPECT_TRUE(other.HasPreferenceNotFound());
    Preference::ReadValueResult ok = Preference::ReadValueResult::SucceededWith(PreferenceValue(int32_t(4)));
    EXPECT_TRUE(ok.HasSucceeded());
    EXPECT_FALSE(ok.HasPreferenceNotFound());
}
