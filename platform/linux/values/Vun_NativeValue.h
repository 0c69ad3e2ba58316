// The native side of values exchanged with Lua: null, boolean, number,
// string, array, dictionary, bytes and image. A boolean stays a boolean (it is
// never a number 0 or 1). Dictionary keys are strings, numbers or booleans,
// so a Lua array converted to a dictionary keeps its number keys.
//
// Plugins see the same values through the opaque KestroValue handle of
// "KestroNativeValue.h"; a KestroValue* is a Vun::NativeValue*.
#pragma once

#include "Vun_NativeImage.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

class NativeValue {
public:
    enum Type : uint8_t {
        kNull = 0,
        kBool,
        kNumber,
        kString,
        kArray,
        kDictionary,
        kBytes,
        kImage,
    };

    struct KeyLess {
        bool operator()(const NativeValue& a, const NativeValue& b) const;
    };
    using Array = std::vector<NativeValue>;
    using Dictionary = std::map<NativeValue, NativeValue, KeyLess>;

    NativeValue() = default;
    NativeValue(const NativeValue& other);
    NativeValue(NativeValue&& other) noexcept = default;
    NativeValue& operator=(const NativeValue& other);
    NativeValue& operator=(NativeValue&& other) noexcept = default;
    ~NativeValue() = default;

    static NativeValue Bool(bool value);
    static NativeValue Number(double value);
    static NativeValue String(std::string value);
    static NativeValue NewArray(Array values = {});
    static NativeValue NewDictionary();
    static NativeValue Bytes(std::vector<uint8_t> bytes);
    static NativeValue Image(NativeImage image);

    Type GetType() const { return fType; }
    bool IsNull() const { return fType == kNull; }
    bool IsBool() const { return fType == kBool; }
    bool IsNumber() const { return fType == kNumber; }
    bool IsString() const { return fType == kString; }
    bool IsArray() const { return fType == kArray; }
    bool IsDictionary() const { return fType == kDictionary; }
    bool IsBytes() const { return fType == kBytes; }
    bool IsImage() const { return fType == kImage; }
    // A string, number or boolean: what may be a dictionary key.
    bool IsScalar() const { return fType == kBool || fType == kNumber || fType == kString; }

    // The value of that type; false, 0, "" or empty for another type.
    bool GetBool() const { return fType == kBool && fBool; }
    double GetNumber() const { return fType == kNumber ? fNumber : 0.0; }
    const std::string& GetString() const;
    const std::vector<uint8_t>& GetBytes() const;
    const NativeImage* GetImage() const { return fType == kImage ? fImage.get() : nullptr; }

    // Arrays (null unless an array).
    const Array* GetArray() const { return fType == kArray ? fArray.get() : nullptr; }
    Array* GetArray() { return fType == kArray ? fArray.get() : nullptr; }
    void Append(NativeValue value);

    // Dictionaries (null unless a dictionary).
    const Dictionary* GetDictionary() const { return fType == kDictionary ? fDictionary.get() : nullptr; }
    Dictionary* GetDictionary() { return fType == kDictionary ? fDictionary.get() : nullptr; }
    // Stores value under key; false (nothing stored) unless this is a
    // dictionary and the key a scalar. A null value removes the key.
    bool Set(const NativeValue& key, NativeValue value);
    bool Set(const char* key, NativeValue value);
    // The value under the key; null when absent or not a dictionary.
    const NativeValue* Find(const NativeValue& key) const;
    const NativeValue* Find(const char* key) const;

    // Arrays and dictionaries: their element count; 0 for the rest.
    size_t Count() const;

    // Structural equality (booleans never equal numbers).
    bool operator==(const NativeValue& other) const;
    bool operator!=(const NativeValue& other) const { return !(*this == other); }

private:
    Type fType = kNull;
    bool fBool = false;
    double fNumber = 0.0;
    std::string fString;
    std::unique_ptr<Array> fArray;
    std::unique_ptr<Dictionary> fDictionary;
    std::unique_ptr<std::vector<uint8_t>> fBytes;
    std::unique_ptr<NativeImage> fImage;
};

} // namespace Vun
