/*
 * Implements a tagged value: fType says which one of the payload members counts, and the getters
 * answer an empty default for any other type. Arrays, dictionaries, bytes and images live behind
 * unique pointers that the factory functions fill together with the tag, so code that has checked
 * the tag uses the pointer directly. Copies are deep, while moves hand over the payload. A value
 * that was moved from keeps its tag without its payload, so it may only be destroyed or assigned
 * anew.
 */
#include "Vun_NativeValue.h"

#include <cstring>

namespace Vun {

namespace {

// Shared empties for the getters that return a reference, which must outlive the call when the
// value has another type.
const std::string kEmptyString;
const std::vector<uint8_t> kEmptyBytes;

} // namespace

// Orders keys by type first and by content only within a type, so the number 1 and the string "1"
// are separate keys. Values of the remaining types would all compare as equal to others of their
// type, which is why Set accepts scalar keys only.
bool NativeValue::KeyLess::operator()(const NativeValue& a, const NativeValue& b) const {
    if (a.fType != b.fType) {
        return a.fType < b.fType;
    }
    switch (a.fType) {
        case kBool:
            return a.fBool < b.fBool;
        case kNumber:
            return a.fNumber < b.fNumber;
        case kString:
            return a.fString < b.fString;
        default:
            return false;
    }
}

NativeValue::NativeValue(const NativeValue& other)
    : fType(other.fType), fBool(other.fBool), fNumber(other.fNumber), fString(other.fString) {
    if (other.fArray) {
        fArray = std::make_unique<Array>(*other.fArray);
    }
    if (other.fDictionary) {
        fDictionary = std::make_unique<Dictionary>(*other.fDictionary);
    }
    if (other.fBytes) {
        fBytes = std::make_unique<std::vector<uint8_t>>(*other.fBytes);
    }
    if (other.fImage) {
        fImage = std::make_unique<NativeImage>(*other.fImage);
    }
}

NativeValue& NativeValue::operator=(const NativeValue& other) {
    if (this != &other) {
        // The copy is finished before the old content is dropped. This lets a value be assigned
        // from one of its own elements, and leaves it unchanged if copying throws.
        NativeValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

NativeValue NativeValue::Bool(bool value) {
    NativeValue v;
    v.fType = kBool;
    v.fBool = value;
    return v;
}

NativeValue NativeValue::Number(double value) {
    NativeValue v;
    v.fType = kNumber;
    v.fNumber = value;
    return v;
}

NativeValue NativeValue::String(std::string value) {
    NativeValue v;
    v.fType = kString;
    v.fString = std::move(value);
    return v;
}

NativeValue NativeValue::NewArray(Array values) {
    NativeValue v;
    v.fType = kArray;
    v.fArray = std::make_unique<Array>(std::move(values));
    return v;
}

NativeValue NativeValue::NewDictionary() {
    NativeValue v;
    v.fType = kDictionary;
    v.fDictionary = std::make_unique<Dictionary>();
    return v;
}

NativeValue NativeValue::Bytes(std::vector<uint8_t> bytes) {
    NativeValue v;
    v.fType = kBytes;
    v.fBytes = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
    return v;
}

NativeValue NativeValue::Image(NativeImage image) {
    NativeValue v;
    v.fType = kImage;
    v.fImage = std::make_unique<NativeImage>(std::move(image));
    return v;
}

const std::string& NativeValue::GetString() const {
    return fType == kString ? fString : kEmptyString;
}

const std::vector<uint8_t>& NativeValue::GetBytes() const {
    return (fType == kBytes && fBytes) ? *fBytes : kEmptyBytes;
}

// On anything but an array the value is silently dropped.
void NativeValue::Append(NativeValue value) {
    if (fType == kArray) {
        fArray->push_back(std::move(value));
    }
}

bool NativeValue::Set(const NativeValue& key, NativeValue value) {
    if (fType != kDictionary || !key.IsScalar()) {
        return false;
    }
    // Storing null means removal, so a dictionary filled through Set holds no null values.
    // Removing a key that is absent also answers true.
    if (value.IsNull()) {
        fDictionary->erase(key);
    } else {
        (*fDictionary)[key] = std::move(value);
    }
    return true;
}

bool NativeValue::Set(const char* key, NativeValue value) {
    // The null test must come first, as a std::string cannot be built from a null pointer.
    return key && Set(String(key), std::move(value));
}

const NativeValue* NativeValue::Find(const NativeValue& key) const {
    if (fType != kDictionary) {
        return nullptr;
    }
    auto it = fDictionary->find(key);
    return it == fDictionary->end() ? nullptr : &it->second;
}

const NativeValue* NativeValue::Find(const char* key) const {
    return key ? Find(String(key)) : nullptr;
}

size_t NativeValue::Count() const {
    if (fType == kArray) {
        return fArray->size();
    }
    if (fType == kDictionary) {
        return fDictionary->size();
    }
    return 0;
}

// Containers compare element by element through this same operator, to any depth. Since the tags
// are known to match by then, both sides have the payload being compared.
bool NativeValue::operator==(const NativeValue& other) const {
    if (fType != other.fType) {
        return false;
    }
    switch (fType) {
        case kNull:
            return true;
        case kBool:
            return fBool == other.fBool;
        case kNumber:
            return fNumber == other.fNumber;
        case kString:
            return fString == other.fString;
        case kArray:
            return *fArray == *other.fArray;
        case kDictionary:
            return *fDictionary == *other.fDictionary;
        case kBytes:
            return *fBytes == *other.fBytes;
        case kImage:
            return fImage->fWidth == other.fImage->fWidth && fImage->fHeight == other.fImage->fHeight &&
                   fImage->fPixels == other.fImage->fPixels;
    }
    return false;
}

} // namespace Vun
