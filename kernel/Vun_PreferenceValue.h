// The typed value stored under a preference key, with checked conversions
// between every pair of types. Conversions report through ValueResult and
// never raise.
#pragma once

#include <cstdint>
#include <locale>
#include <set>
#include <string>

#include "Vun_OperationResult.h"
#include "Vun_SharedPtr.h"

struct lua_State;

namespace Vun {

class PreferenceValue {
public:
    enum Type : int32_t {
        kTypeBoolean = 0,
        kTypeSignedInt8 = 1,
        kTypeSignedInt16 = 2,
        kTypeSignedInt32 = 3,
        kTypeSignedInt64 = 4,
        kTypeUnsignedInt8 = 5,
        kTypeUnsignedInt16 = 6,
        kTypeUnsignedInt32 = 7,
        kTypeUnsignedInt64 = 8,
        kTypeFloatSingle = 9,
        kTypeFloatDouble = 10,
        kTypeString = 11,
    };

    // An ordered set of type ids that a caller accepts.
    class TypeSet {
    public:
        TypeSet() = default;
        virtual ~TypeSet() = default;

        void Add(int32_t type) { fTypes.insert(type); }
        void Remove(int32_t type) { fTypes.erase(type); }
        void Clear() { fTypes.clear(); }
        bool Contains(int32_t type) const { return fTypes.count(type) != 0; }
        int Count() const { return static_cast<int>(fTypes.size()); }
        bool HasIntegerType() const;
        bool HasFloatType() const;
        // The index-th smallest id; "Index out of range." otherwise.
        ValueResult<int> GetByIndex(int index) const;

    private:
        std::set<int32_t> fTypes;
    };

    PreferenceValue();
    PreferenceValue(bool value);
    PreferenceValue(int8_t value);
    PreferenceValue(int16_t value);
    PreferenceValue(int32_t value);
    PreferenceValue(int64_t value);
    PreferenceValue(uint8_t value);
    PreferenceValue(uint16_t value);
    PreferenceValue(uint32_t value);
    PreferenceValue(uint64_t value);
    PreferenceValue(float value);
    PreferenceValue(double value);
    // A string value; NULL gives the empty string.
    PreferenceValue(const char* text);
    // Text with an explicit length (may hold zero bytes).
    PreferenceValue(const char* text, size_t length);
    // Shares the text; a null pointer gives a new empty string.
    PreferenceValue(const SharedPtr<std::string>& text);
    PreferenceValue(const PreferenceValue&) = default;
    PreferenceValue& operator=(const PreferenceValue&) = default;
    virtual ~PreferenceValue() = default;

    // A value from the Lua value at index: booleans, numbers (as doubles)
    // and strings; every other type is refused with a message.
    static ValueResult<PreferenceValue> From(lua_State* L, int index);

    // The message name of a type id ("type" for an unknown one).
    static const char* GetTypeName(int32_t type);

    int32_t GetType() const { return fType; }

    ValueResult<bool> ToBoolean() const;
    ValueResult<int8_t> ToSignedInt8() const;
    ValueResult<int16_t> ToSignedInt16() const;
    ValueResult<int32_t> ToSignedInt32() const;
    ValueResult<int64_t> ToSignedInt64() const;
    ValueResult<uint8_t> ToUnsignedInt8() const;
    ValueResult<uint16_t> ToUnsignedInt16() const;
    ValueResult<uint32_t> ToUnsignedInt32() const;
    ValueResult<uint64_t> ToUnsignedInt64() const;
    ValueResult<float> ToFloat() const;
    ValueResult<double> ToDouble() const;
    // Text in the classic C locale.
    ValueResult<SharedPtr<std::string>> ToString() const;
    ValueResult<SharedPtr<std::string>> ToStringWithLocale(const std::locale& locale) const;

    ValueResult<PreferenceValue> ToValueType(int32_t type) const;
    ValueResult<PreferenceValue> ToAcceptedType(const TypeSet& types) const;

    bool Equals(const PreferenceValue& other) const;
    bool NotEquals(const PreferenceValue& other) const { return !Equals(other); }

protected:
    template <typename T>
    ValueResult<T> ToInteger(int32_t targetType) const;
    template <typename T>
    ValueResult<T> ToFloating(int32_t targetType) const;

    int32_t fType;
    union {
        bool fBoolean;
        int8_t fInt8;
        int16_t fInt16;
        int32_t fInt32;
        int64_t fInt64;
        uint8_t fUInt8;
        uint16_t fUInt16;
        uint32_t fUInt32;
        uint64_t fUInt64;
        float fFloat;
        double fDouble;
    } fValue;
    SharedPtr<std::string> fText;
};

} // namespace Vun
