/*
 * Holds one typed value and converts it between a boolean, eight integer types, two floating-point
 * types and text. Numbers and booleans sit in fValue, text sits in fText, and fType tells which
 * one is current. Conversions report failure as a ValueResult with a message. The public
 * conversion methods share the ToInteger and ToFloating templates, ToValueType picks one of those
 * methods by type id, and ToAcceptedType tries several ids in a fixed order until one succeeds.
 * Numeric text is read with the classic locale, so the decimal separator does not depend on the
 * user's settings.
 */
#include "Vun_PreferenceValue.h"
#include "Vun_String.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <type_traits>
#include <utility>

extern "C" {
#include "lua.h"
}

namespace Vun {

namespace {

// Indexed by type id, so the order has to match the ids: 0 is the boolean, 1 to 4 the signed
// integers, 5 to 8 the unsigned ones, 9 and 10 the floats, 11 the string. The names become part of
// the failure messages.
const char* const kTypeNames[] = {
    "boolean",
    "8-bit signed integer",
    "16-bit signed integer",
    "32-bit signed integer",
    "64-bit signed integer",
    "8-bit unsigned integer",
    "16-bit unsigned integer",
    "32-bit unsigned integer",
    "64-bit unsigned integer",
    "single precision float",
    "double precision float",
    "string",
};

// The order in which integer targets are tried.
const int32_t kIntegerOrder[] = {1, 5, 2, 6, 3, 7, 4, 8};

// Used when the number was understood but does not fit the target type.
std::string BoundsMessage(int32_t type) {
    return std::string("Cannot convert to ") + PreferenceValue::GetTypeName(type) +
           ". Preference value exceeds its bounds.";
}

std::string UnknownTypeMessage(int32_t type) {
    return std::string("Cannot convert to ") + PreferenceValue::GetTypeName(type) +
           ". Preference value type is unknown.";
}

// Used when the text cannot be read as the target type, as opposed to a number that is out of
// range.
std::string StringValueMessage(int32_t type) {
    return std::string("Preference's string value cannot be converted to ") +
           PreferenceValue::GetTypeName(type) + ".";
}

// The first non-blank character of text begins a minus sign.
bool StartsNegative(const std::string& text) {
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            return c == '-';
        }
    }
    return false;
}

template <typename T, typename F>
ValueResult<T> FromFloating(F value, int32_t target) {
    // A NaN compares false with everything, so it would pass the range checks below and reach the
    // cast, which is undefined for it.
    if (std::isnan(value)) {
        return ValueResult<T>::FailedWith(BoundsMessage(target).c_str());
    }
    const F rounded = std::round(value);
    // The minimum is zero or a negated power of two, so it converts to F exactly; the maximum may
    // not. Infinities fail the comparison that follows.
    const F low = static_cast<F>(std::numeric_limits<T>::min());
    const F high = static_cast<F>(std::numeric_limits<T>::max());
    if (rounded < low || rounded > high) {
        return ValueResult<T>::FailedWith(BoundsMessage(target).c_str());
    }
    // high may round up past the largest T (2^31 for int32): saturate.
    if (rounded >= high) {
        return ValueResult<T>::SucceededWith(std::numeric_limits<T>::max());
    }
    return ValueResult<T>::SucceededWith(static_cast<T>(rounded));
}

} // namespace

// ----------------------------------------------------------------------------
// TypeSet

bool PreferenceValue::TypeSet::HasIntegerType() const {
    // Ids 1 to 8 are the signed and unsigned integers.
    for (int32_t type : fTypes) {
        if (type >= 1 && type <= 8) {
            return true;
        }
    }
    return false;
}

bool PreferenceValue::TypeSet::HasFloatType() const { return Contains(9) || Contains(10); }

ValueResult<int> PreferenceValue::TypeSet::GetByIndex(int index) const {
    if (index < 0 || index >= Count()) {
        return ValueResult<int>::FailedWith("Index out of range.");
    }
    // Counts forward from the first element, so the cost grows with the index. The range check
    // above keeps the iterator from moving past the last element.
    auto it = fTypes.begin();
    std::advance(it, index);
    return ValueResult<int>::SucceededWith(*it);
}

// ----------------------------------------------------------------------------
// Construction

PreferenceValue::PreferenceValue() : fType(kTypeBoolean) { fValue.fUInt64 = 0; }

// Generates one constructor for each numeric type and for bool. The eight bytes are cleared first
// because the narrower fields fill just a part of them, which leaves the rest with a known
// content. The CType, the id and the field in a row have to belong together, since later reads
// choose the field by fType alone.
#define VUN_PREFERENCE_CONSTRUCTOR(CType, TypeId, Field) \
    PreferenceValue::PreferenceValue(CType value) : fType(TypeId) { \
        fValue.fUInt64 = 0; \
        fValue.Field = value; \
    }

VUN_PREFERENCE_CONSTRUCTOR(bool, kTypeBoolean, fBoolean)
VUN_PREFERENCE_CONSTRUCTOR(int8_t, kTypeSignedInt8, fInt8)
VUN_PREFERENCE_CONSTRUCTOR(int16_t, kTypeSignedInt16, fInt16)
VUN_PREFERENCE_CONSTRUCTOR(int32_t, kTypeSignedInt32, fInt32)
VUN_PREFERENCE_CONSTRUCTOR(int64_t, kTypeSignedInt64, fInt64)
VUN_PREFERENCE_CONSTRUCTOR(uint8_t, kTypeUnsignedInt8, fUInt8)
VUN_PREFERENCE_CONSTRUCTOR(uint16_t, kTypeUnsignedInt16, fUInt16)
VUN_PREFERENCE_CONSTRUCTOR(uint32_t, kTypeUnsignedInt32, fUInt32)
VUN_PREFERENCE_CONSTRUCTOR(uint64_t, kTypeUnsignedInt64, fUInt64)
VUN_PREFERENCE_CONSTRUCTOR(float, kTypeFloatSingle, fFloat)
VUN_PREFERENCE_CONSTRUCTOR(double, kTypeFloatDouble, fDouble)

#undef VUN_PREFERENCE_CONSTRUCTOR

PreferenceValue::PreferenceValue(const char* text)
    : fType(kTypeString), fText(new std::string(text ? text : "")) {
    fValue.fUInt64 = 0;
}

// The explicit length keeps zero bytes inside the text, which the constructor without a length
// would cut off. With a NULL text the length is ignored and the value is "".
PreferenceValue::PreferenceValue(const char* text, size_t length)
    : fType(kTypeString), fText(new std::string(text ? std::string(text, length) : std::string())) {
    fValue.fUInt64 = 0;
}

// A string that is alive is shared and not copied, so a later change to it through another pointer
// shows in this value too.
PreferenceValue::PreferenceValue(const SharedPtr<std::string>& text)
    : fType(kTypeString), fText(text.NotNull() ? text : SharedPtr<std::string>(new std::string())) {
    fValue.fUInt64 = 0;
}

// An id outside the table gives the neutral word "type", so a message still reads as a sentence:
// "Cannot convert to type."
const char* PreferenceValue::GetTypeName(int32_t type) {
    if (type >= 0 && type <= kTypeString) {
        return kTypeNames[type];
    }
    return "type";
}

// Reads the Lua value without changing the stack. The switch goes by the actual type, so a Lua
// string such as "12" stays a string and is not taken as a number. Nil, tables, functions,
// userdata and threads give a failure with its own message, not a Lua error.
ValueResult<PreferenceValue> PreferenceValue::From(lua_State* L, int index) {
    using Result = ValueResult<PreferenceValue>;
    if (!L) {
        return Result::FailedWith("Lua state pointer is null.");
    }
    switch (lua_type(L, index)) {
        case LUA_TNONE: return Result::FailedWith("Invalid Lua stack index.");
        case LUA_TNIL: return Result::FailedWith("You cannot store nil to a preference.");
        case LUA_TBOOLEAN: return Result::SucceededWith(PreferenceValue(lua_toboolean(L, index) != 0));
        // Lua numbers are stored as double even when they are whole; ToAcceptedType does not turn
        // such a value into an integer type.
        case LUA_TNUMBER: return Result::SucceededWith(PreferenceValue(static_cast<double>(lua_tonumber(L, index))));
        case LUA_TSTRING: {
            size_t length = 0;
            // Called for real strings alone: on a number, lua_tolstring would replace the stack
            // entry with a string, which can upset a lua_next loop in the caller.
            const char* text = lua_tolstring(L, index, &length);
            return Result::SucceededWith(PreferenceValue(text, length));
        }
        case LUA_TTABLE: return Result::FailedWith("You cannot store a Lua table to a preference.");
        case LUA_TFUNCTION: return Result::FailedWith("You cannot store a Lua function to a preference.");
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
            return Result::FailedWith("You cannot store Lua \"user data\" to a preference.");
        case LUA_TTHREAD: return Result::FailedWith("You cannot store a Lua thread to a preference.");
        default: return Result::FailedWith("Unknown Lua value type cannot be stored to a preference.");
    }
}

// ----------------------------------------------------------------------------
// Conversions

template <typename T>
ValueResult<T> PreferenceValue::ToInteger(int32_t target) const {
    using Result = ValueResult<T>;
    // std::in_range compares by mathematical value even when the signs of the types differ. For
    // uint8_t, -1 and 256 both fail and 255 passes, where a plain cast would wrap.
    auto fromSigned = [target](int64_t v) {
        return std::in_range<T>(v) ? Result::SucceededWith(static_cast<T>(v))
                                   : Result::FailedWith(BoundsMessage(target).c_str());
    };
    auto fromUnsigned = [target](uint64_t v) {
        return std::in_range<T>(v) ? Result::SucceededWith(static_cast<T>(v))
                                   : Result::FailedWith(BoundsMessage(target).c_str());
    };
    switch (fType) {
        case kTypeBoolean: return Result::SucceededWith(static_cast<T>(fValue.fBoolean ? 1 : 0));
        case kTypeSignedInt8: return fromSigned(fValue.fInt8);
        case kTypeSignedInt16: return fromSigned(fValue.fInt16);
        case kTypeSignedInt32: return fromSigned(fValue.fInt32);
        case kTypeSignedInt64: return fromSigned(fValue.fInt64);
        case kTypeUnsignedInt8: return fromUnsigned(fValue.fUInt8);
        case kTypeUnsignedInt16: return fromUnsigned(fValue.fUInt16);
        case kTypeUnsignedInt32: return fromUnsigned(fValue.fUInt32);
        case kTypeUnsignedInt64: return fromUnsigned(fValue.fUInt64);
        // Floating-point sources are rounded, not truncated, so 1.9 becomes 2.
        case kTypeFloatSingle: return FromFloating<T>(fValue.fFloat, target);
        case kTypeFloatDouble: return FromFloating<T>(fValue.fDouble, target);
        case kTypeString: {
            // Empty text counts as zero here and in ToFloating, while ToBoolean rejects it.
            if (fText.IsNull() || fText->empty()) {
                return Result::SucceededWith(0);
            }
            std::istringstream stream(*fText);
            stream.imbue(std::locale::classic());
            if constexpr (std::is_unsigned_v<T> || sizeof(T) == 1) {
                // Stream extraction of an unsigned type accepts "-1" and
                // wraps it, and 8-bit types would read one character: read a
                // wide signed number and check its range instead. A value
                // beyond the signed range is read unsigned.
                long long wide = 0;
                // Reading stops at the first character that cannot belong to the number, so "12px"
                // gives 12. With uint8_t as the target, "300" and "-1" are both read here and then
                // fail the range check with the bounds message.
                stream >> wide;
                if (!stream.fail()) {
                    return fromSigned(wide);
                }
                // Reached when the text is no number or lies outside the signed 64-bit range.
                // "18446744073709551615" fails above, is read here and fits uint64_t; for uint8_t
                // the same text gives the bounds message. Negative text has to stay out, because
                // unsigned extraction would accept and wrap it.
                if (std::is_unsigned_v<T> && !StartsNegative(*fText)) {
                    std::istringstream again(*fText);
                    again.imbue(std::locale::classic());
                    unsigned long long big = 0;
                    again >> big;
                    if (!again.fail()) {
                        return fromUnsigned(big);
                    }
                }
                if (StartsNegative(*fText)) {
                    // A number below the signed range.
                    std::istringstream check(*fText);
                    check.imbue(std::locale::classic());
                    double d = 0;
                    // The number is read as a double just to choose the message:
                    // "-99999999999999999999" is a number out of bounds, while "-abc" is not a
                    // number at all.
                    check >> d;
                    if (!check.fail()) {
                        return Result::FailedWith(BoundsMessage(target).c_str());
                    }
                }
                return Result::FailedWith(StringValueMessage(target).c_str());
            } else {
                T value = 0;
                // For the signed 16, 32 and 64-bit targets the stream checks the range itself.
                // "40000" read as int16_t sets the fail bit, so it gives the string message and
                // not the bounds message.
                stream >> value;
                if (stream.fail()) {
                    return Result::FailedWith(StringValueMessage(target).c_str());
                }
                return Result::SucceededWith(value);
            }
        }
        default: return Result::FailedWith(UnknownTypeMessage(target).c_str());
    }
}

template <typename T>
ValueResult<T> PreferenceValue::ToFloating(int32_t target) const {
    using Result = ValueResult<T>;
    constexpr bool kSingle = std::is_same_v<T, float>;
    // Integers pass when they have at most six decimal digits for float and fifteen for double.
    // Both limits lie below the point where the type starts to skip integers, 2^24 and 2^53, so an
    // accepted integer converts exactly. The signed limit is inclusive and the unsigned one
    // exclusive, so the largest accepted value is the same, 999999 for float.
    const int64_t signedLimit = kSingle ? 999999LL : 999999999999999LL;
    const uint64_t unsignedLimit = kSingle ? 1000000ULL : 1000000000000000ULL;
    auto bounds = [target]() { return Result::FailedWith(BoundsMessage(target).c_str()); };
    switch (fType) {
        case kTypeBoolean: return Result::SucceededWith(fValue.fBoolean ? T(1) : T(0));
        // Integers of 8 and 16 bits fit either target exactly and need no check.
        case kTypeSignedInt8: return Result::SucceededWith(static_cast<T>(fValue.fInt8));
        case kTypeSignedInt16: return Result::SucceededWith(static_cast<T>(fValue.fInt16));
        case kTypeUnsignedInt8: return Result::SucceededWith(static_cast<T>(fValue.fUInt8));
        case kTypeUnsignedInt16: return Result::SucceededWith(static_cast<T>(fValue.fUInt16));
        case kTypeSignedInt32:
            // A double holds each 32-bit integer exactly, so the limit applies to float alone. An
            // int32 of 1000000 fails for float and succeeds for double.
            if (!kSingle || (fValue.fInt32 >= -signedLimit && fValue.fInt32 <= signedLimit)) {
                return Result::SucceededWith(static_cast<T>(fValue.fInt32));
            }
            return bounds();
        case kTypeSignedInt64:
            if (fValue.fInt64 >= -signedLimit && fValue.fInt64 <= signedLimit) {
                return Result::SucceededWith(static_cast<T>(fValue.fInt64));
            }
            return bounds();
        case kTypeUnsignedInt32:
            if (!kSingle || fValue.fUInt32 < unsignedLimit) {
                return Result::SucceededWith(static_cast<T>(fValue.fUInt32));
            }
            return bounds();
        case kTypeUnsignedInt64:
            if (fValue.fUInt64 < unsignedLimit) {
                return Result::SucceededWith(static_cast<T>(fValue.fUInt64));
            }
            return bounds();
        case kTypeFloatSingle: return Result::SucceededWith(static_cast<T>(fValue.fFloat));
        case kTypeFloatDouble: {
            const double d = fValue.fDouble;
            if constexpr (kSingle) {
                // No bounds check, but a double beyond the float range
                // becomes an infinity rather than an undefined conversion.
                if (d > FLT_MAX) return Result::SucceededWith(std::numeric_limits<float>::infinity());
                if (d < -FLT_MAX) return Result::SucceededWith(-std::numeric_limits<float>::infinity());
            }
            // A NaN fails both comparisons above and is passed on as a NaN.
            return Result::SucceededWith(static_cast<T>(d));
        }
        case kTypeString: {
            if (fText.IsNull() || fText->empty()) {
                return Result::SucceededWith(T(0));
            }
            std::istringstream stream(*fText);
            stream.imbue(std::locale::classic());
            T value = 0;
            stream >> value;
            // Text that is no number and a number too large for T both end here, since extraction
            // sets the fail bit on overflow as well.
            if (stream.fail()) {
                return Result::FailedWith(StringValueMessage(target).c_str());
            }
            return Result::SucceededWith(value);
        }
        default: return Result::FailedWith(UnknownTypeMessage(target).c_str());
    }
}

// Numbers are true when they are not zero, with a small tolerance for floats. Text has to be one
// of four words in either case; "1" and "" fail.
ValueResult<bool> PreferenceValue::ToBoolean() const {
    using Result = ValueResult<bool>;
    switch (fType) {
        case kTypeBoolean: return Result::SucceededWith(fValue.fBoolean);
        // The signed and unsigned types of one width share a case, because a zero test gives the
        // same answer for the same bits.
        case kTypeSignedInt8:
        case kTypeUnsignedInt8: return Result::SucceededWith(fValue.fUInt8 != 0);
        case kTypeSignedInt16:
        case kTypeUnsignedInt16: return Result::SucceededWith(fValue.fUInt16 != 0);
        case kTypeSignedInt32:
        case kTypeUnsignedInt32: return Result::SucceededWith(fValue.fUInt32 != 0);
        case kTypeSignedInt64:
        case kTypeUnsignedInt64: return Result::SucceededWith(fValue.fUInt64 != 0);
        // Magnitudes up to 2^-23, about 1.2e-7, count as zero, so 1e-8f is false. The double case
        // does the same with 2^-52. A NaN is false too, as the comparison fails.
        case kTypeFloatSingle: return Result::SucceededWith(std::fabs(fValue.fFloat) > std::ldexp(1.0f, -23));
        case kTypeFloatDouble: return Result::SucceededWith(std::fabs(fValue.fDouble) > std::ldexp(1.0, -52));
        case kTypeString: {
            const char* text = fText.NotNull() ? fText->c_str() : "";
            // The comparison below stops at a zero byte. Equal lengths prove there is none inside,
            // so "true" followed by a zero byte and more text is not taken for "true".
            if (fText.NotNull() && std::strlen(text) == fText->size()) {
                if (Vun_StringCompareNoCase(text, "true") == 0 || Vun_StringCompareNoCase(text, "yes") == 0) {
                    return Result::SucceededWith(true);
                }
                if (Vun_StringCompareNoCase(text, "false") == 0 || Vun_StringCompareNoCase(text, "no") == 0) {
                    return Result::SucceededWith(false);
                }
            }
            return Result::FailedWith(StringValueMessage(kTypeBoolean).c_str());
        }
        default: return Result::FailedWith(UnknownTypeMessage(kTypeBoolean).c_str());
    }
}

// Each wrapper pairs a C++ type with its id. The template takes the range from the type and the
// wording of the messages from the id, so the two have to agree.
ValueResult<int8_t> PreferenceValue::ToSignedInt8() const { return ToInteger<int8_t>(kTypeSignedInt8); }
ValueResult<int16_t> PreferenceValue::ToSignedInt16() const { return ToInteger<int16_t>(kTypeSignedInt16); }
ValueResult<int32_t> PreferenceValue::ToSignedInt32() const { return ToInteger<int32_t>(kTypeSignedInt32); }
ValueResult<int64_t> PreferenceValue::ToSignedInt64() const { return ToInteger<int64_t>(kTypeSignedInt64); }
ValueResult<uint8_t> PreferenceValue::ToUnsignedInt8() const { return ToInteger<uint8_t>(kTypeUnsignedInt8); }
ValueResult<uint16_t> PreferenceValue::ToUnsignedInt16() const { return ToInteger<uint16_t>(kTypeUnsignedInt16); }
ValueResult<uint32_t> PreferenceValue::ToUnsignedInt32() const { return ToInteger<uint32_t>(kTypeUnsignedInt32); }
ValueResult<uint64_t> PreferenceValue::ToUnsignedInt64() const { return ToInteger<uint64_t>(kTypeUnsignedInt64); }
ValueResult<float> PreferenceValue::ToFloat() const { return ToFloating<float>(kTypeFloatSingle); }
ValueResult<double> PreferenceValue::ToDouble() const { return ToFloating<double>(kTypeFloatDouble); }

ValueResult<SharedPtr<std::string>> PreferenceValue::ToString() const {
    // The classic locale writes no digit grouping and a point as the decimal separator, which is
    // the form the numeric conversions read.
    return ToStringWithLocale(std::locale::classic());
}

ValueResult<SharedPtr<std::string>> PreferenceValue::ToStringWithLocale(const std::locale& locale) const {
    using Result = ValueResult<SharedPtr<std::string>>;
    if (fType == kTypeString) {
        return Result::SucceededWith(fText.NotNull() ? fText : OperationResult::EmptySharedString());
    }
    if (fType == kTypeBoolean) {
        return Result::SucceededWith(SharedPtr<std::string>(new std::string(fValue.fBoolean ? "true" : "false")));
    }
    std::ostringstream stream;
    stream.imbue(locale);
    switch (fType) {
        // Without the cast the stream would write an 8-bit integer as a character: 65 would come
        // out as "A". The unsigned case below casts for the same reason.
        case kTypeSignedInt8: stream << static_cast<int>(fValue.fInt8); break;
        case kTypeSignedInt16: stream << fValue.fInt16; break;
        case kTypeSignedInt32: stream << fValue.fInt32; break;
        case kTypeSignedInt64: stream << fValue.fInt64; break;
        case kTypeUnsignedInt8: stream << static_cast<unsigned>(fValue.fUInt8); break;
        case kTypeUnsignedInt16: stream << fValue.fUInt16; break;
        case kTypeUnsignedInt32: stream << fValue.fUInt32; break;
        case kTypeUnsignedInt64: stream << fValue.fUInt64; break;
        case kTypeFloatSingle: stream << fValue.fFloat; break;
        case kTypeFloatDouble: stream << fValue.fDouble; break;
        default: return Result::FailedWith(UnknownTypeMessage(kTypeString).c_str());
    }
    return Result::SucceededWith(SharedPtr<std::string>(new std::string(stream.str())));
}

namespace {

// Turns a typed result into a PreferenceValue result. The overload chosen for T sets the new type
// id, so an int16_t result becomes a 16-bit signed preference value. A failed result is handed on
// as a failure without reading its value.
template <typename T>
ValueResult<PreferenceValue> Wrap(const ValueResult<T>& result) {
    if (result.HasSucceeded()) {
        return ValueResult<PreferenceValue>::SucceededWith(PreferenceValue(result.GetValue()));
    }
    return ValueResult<PreferenceValue>::FailedWith(result);
}

} // namespace

// The id chosen at run time selects the matching typed conversion, so the rules and messages are
// the same as for a direct call. An id outside the list is a failure.
ValueResult<PreferenceValue> PreferenceValue::ToValueType(int32_t type) const {
    switch (type) {
        case kTypeBoolean: return Wrap(ToBoolean());
        case kTypeSignedInt8: return Wrap(ToSignedInt8());
        case kTypeSignedInt16: return Wrap(ToSignedInt16());
        case kTypeSignedInt32: return Wrap(ToSignedInt32());
        case kTypeSignedInt64: return Wrap(ToSignedInt64());
        case kTypeUnsignedInt8: return Wrap(ToUnsignedInt8());
        case kTypeUnsignedInt16: return Wrap(ToUnsignedInt16());
        case kTypeUnsignedInt32: return Wrap(ToUnsignedInt32());
        case kTypeUnsignedInt64: return Wrap(ToUnsignedInt64());
        case kTypeFloatSingle: return Wrap(ToFloat());
        case kTypeFloatDouble: return Wrap(ToDouble());
        case kTypeString: return Wrap(ToString());
        default:
            return ValueResult<PreferenceValue>::FailedWith(
                "PreferenceValue::ToValueType() method was given an unknown type to convert to.");
    }
}

// Finds a type in the set that can hold this value. Its own type wins and returns the value
// unchanged. After that come the attempts listed for the source type, then a string, then float
// and double. A conversion that fails lets the next one have its turn, so the value decides the
// outcome as well as the set.
ValueResult<PreferenceValue> PreferenceValue::ToAcceptedType(const TypeSet& types) const {
    using Result = ValueResult<PreferenceValue>;
    if (types.Count() == 0) {
        return Result::FailedWith("Given an empty type set.");
    }
    if (types.Contains(fType)) {
        return Result::SucceededWith(*this);
    }

    Result result;
    bool done = false;
    // Once an attempt has succeeded, the later calls do nothing. This lets the lists below name a
    // type twice and run to their end without replacing the first success.
    auto attempt = [&](const PreferenceValue& source, int32_t type) {
        if (done || !types.Contains(type)) {
            return;
        }
        Result r = source.ToValueType(type);
        if (r.HasSucceeded()) {
            result = r;
            done = true;
        }
    };
    // Goes from narrow to wide, signed before unsigned, so the smallest accepted type that holds
    // the value wins.
    auto attemptIntegers = [&](const PreferenceValue& source) {
        for (int32_t type : kIntegerOrder) {
            attempt(source, type);
        }
    };

    switch (fType) {
        case kTypeBoolean:
            // 0 and 1 fit each integer type, so the first accepted one succeeds and the loop can
            // stop there.
            for (int32_t type : kIntegerOrder) {
                if (types.Contains(type)) {
                    attempt(*this, type);
                    break;
                }
            }
            break;
        case kTypeSignedInt8:
        case kTypeUnsignedInt8:
            // The types of the source's own width come first, then the general order. An int8 of
            // -5 with the set {5, 2} fails for type 5 and becomes a 16-bit signed value.
            attempt(*this, 1);
            attempt(*this, 5);
            attemptIntegers(*this);
            break;
        case kTypeSignedInt16:
        case kTypeUnsignedInt16:
            attempt(*this, 2);
            attempt(*this, 6);
            attemptIntegers(*this);
            break;
        case kTypeSignedInt32:
        case kTypeUnsignedInt32:
            // An int32 of 300 with the set {1, 2} has no accepted type of its own width. Type 1
            // then fails on its bounds and type 2 takes the value.
            attempt(*this, 3);
            attempt(*this, 7);
            attemptIntegers(*this);
            break;
        case kTypeSignedInt64:
        case kTypeUnsignedInt64:
            attempt(*this, 4);
            attempt(*this, 8);
            attemptIntegers(*this);
            break;
        case kTypeFloatSingle:
        case kTypeFloatDouble:
            // Floating-point sources are not tried against integer types, so a fraction is not
            // rounded away: 2.5 with the set {3} ends in the failure below. A float goes to double
            // first because that loses nothing.
            attempt(*this, 10);
            break;
        case kTypeString:
            if (fText.IsNull()) {
                break;
            }
            // Boolean comes first, and just the words that ToBoolean knows succeed, so "1" moves
            // on to the numeric types.
            attempt(*this, 0);
            // Integer extraction would stop at the point or exponent and read "2.5" as 2, so text
            // with one of these characters takes the other branch.
            if (fText->find_first_of(".eE") == std::string::npos) {
                const bool negative = fText->find('-') != std::string::npos;
                attempt(*this, 1);
                // Text with a minus sign skips the unsigned types and goes on to the next wider
                // signed one.
                if (!negative) attempt(*this, 5);
                attempt(*this, 2);
                if (!negative) attempt(*this, 6);
                attempt(*this, 3);
                if (!negative) attempt(*this, 7);
                attempt(*this, 4);
                if (!negative) attempt(*this, 8);
                attempt(*this, 9);
                attempt(*this, 10);
            } else {
                attempt(*this, 9);
                attempt(*this, 10);
                if (!done) {
                    // Reached when neither float type took the text. Going through double reads
                    // the whole number first and then rounds: "1e3" with the set {2} gives 1000,
                    // and "2.5" with the set {1} gives 3.
                    ValueResult<double> d = ToDouble();
                    if (d.HasSucceeded()) {
                        attemptIntegers(PreferenceValue(d.GetValue()));
                    }
                }
            }
            break;
        default: break;
    }
    if (done) {
        return result;
    }
    // A string is preferred to a float for what is left: an int32 of 5 with the set {9, 11}
    // becomes "5".
    if (types.Contains(kTypeString)) {
        return ToValueType(kTypeString);
    }
    // Last resort for booleans and integers, whose lists above hold no float type, and for a
    // double when just float is accepted.
    attempt(*this, 9);
    attempt(*this, 10);
    if (done) {
        return result;
    }
    return Result::FailedWith("Failed to convert preference value to an accepted type.");
}

// Values of different types are unequal even when the numbers match: an int8 of 5 does not equal
// an int32 of 5. Only the field that belongs to the type is compared.
bool PreferenceValue::Equals(const PreferenceValue& other) const {
    if (this == &other) {
        return true;
    }
    if (fType != other.fType) {
        return false;
    }
    switch (fType) {
        case kTypeBoolean:
        case kTypeSignedInt8:
        case kTypeUnsignedInt8: return fValue.fUInt8 == other.fValue.fUInt8;
        case kTypeSignedInt16:
        case kTypeUnsignedInt16: return fValue.fUInt16 == other.fValue.fUInt16;
        case kTypeSignedInt32:
        case kTypeUnsignedInt32: return fValue.fUInt32 == other.fValue.fUInt32;
        // The tolerance is absolute and does not grow with the values: two floats may differ by up
        // to 2^-23, two doubles by up to 2^-52.
        case kTypeFloatSingle: return std::fabs(fValue.fFloat - other.fValue.fFloat) <= std::ldexp(1.0f, -23);
        case kTypeFloatDouble: return std::fabs(fValue.fDouble - other.fValue.fDouble) <= std::ldexp(1.0, -52);
        case kTypeString:
            // Values that share one string are equal without a look at the text. Otherwise the
            // full contents count, including zero bytes inside.
            if (fText.Get() == other.fText.Get()) {
                return true;
            }
            return fText.NotNull() && other.fText.NotNull() && *fText == *other.fText;
        default: return fValue.fUInt64 == other.fValue.fUInt64;
    }
}

} // namespace Vun
