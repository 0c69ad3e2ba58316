// The C functions of "KestroNativeValue.h": a KestroValue* is a
// Vun::NativeValue*.
#include "KestroNativeValue.h"

#include "Vun_AppleBasePlatform.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Display.h"
#include "Vun_IPhoneNativeDisplayObject.h"
#include "Vun_KestroLuaObjC.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Runtime.h"
#include "Vun_TextureFactory.h"
#include "Vun_Log.h"
#include "Vun_NativeValue.h"

#include <cstring>
#include <new>

using Vun::NativeValue;

namespace {

// A handle and the NativeValue behind it are the same pointer, so V and K only change its type.
// Neither allocates or checks anything, and null stays null.
NativeValue* V(KestroValue* value) { return reinterpret_cast<NativeValue*>(value); }
const NativeValue* V(const KestroValue* value) { return reinterpret_cast<const NativeValue*>(value); }
KestroValue* K(NativeValue* value) { return reinterpret_cast<KestroValue*>(value); }
const KestroValue* K(const NativeValue* value) { return reinterpret_cast<const KestroValue*>(value); }

// Moves the value to the heap, where it belongs to the caller until KestroValueRelease or a
// function that consumes its argument frees it. When the object itself cannot be allocated,
// nothrow new makes the answer null.
KestroValue* Make(NativeValue&& value) {
    NativeValue* made = new (std::nothrow) NativeValue(std::move(value));
    return K(made);
}

// Finds an entry by its place in key order, not in the order of insertion: KeyLess puts booleans
// first, then numbers, then strings. With the keys "a", 2 and true, index 0 is true, 1 is 2 and 2
// is "a". The map has no random access, so each call walks from the beginning, and storing or
// removing a key between calls can shift the indices.
const std::pair<const NativeValue, NativeValue>* EntryAt(const KestroValue* dictionary, size_t index) {
    const NativeValue::Dictionary* entries = dictionary ? V(dictionary)->GetDictionary() : nullptr;
    if (!entries || index >= entries->size()) {
        return nullptr;
    }
    auto it = entries->begin();
    std::advance(it, index);
    return &*it;
}

} // namespace

#define KESTRO_EXPORT extern "C" __attribute__((visibility("default")))

KESTRO_EXPORT KestroValue* KestroValueNewNull(void) { return Make(NativeValue()); }
KESTRO_EXPORT KestroValue* KestroValueNewBool(int value) { return Make(NativeValue::Bool(value != 0)); }
KESTRO_EXPORT KestroValue* KestroValueNewNumber(double value) { return Make(NativeValue::Number(value)); }

// The length counts bytes, so the text may contain zero bytes and needs no terminator. Null text
// gives an empty string whatever the length.
KESTRO_EXPORT KestroValue* KestroValueNewString(const char* text, size_t length) {
    return Make(NativeValue::String(text ? std::string(text, length) : std::string()));
}

KESTRO_EXPORT KestroValue* KestroValueNewArray(void) { return Make(NativeValue::NewArray()); }
KESTRO_EXPORT KestroValue* KestroValueNewDictionary(void) { return Make(NativeValue::NewDictionary()); }

// The bytes are copied, so the caller's buffer may go away afterwards. A null pointer gives an
// empty bytes value whatever the length.
KESTRO_EXPORT KestroValue* KestroValueNewBytes(const void* bytes, size_t length) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    return Make(NativeValue::Bytes(b ? std::vector<uint8_t>(b, b + length) : std::vector<uint8_t>()));
}

// Copies the pixels into tightly packed rows of width * 4 bytes, dropping any padding. With width
// 3 and stride 16, each row gives 12 bytes and skips 4: row 1 is read at offset 16 and written at
// offset 12. A stride below width * 4 is refused because the rows would overlap.
KESTRO_EXPORT KestroValue* KestroValueNewImage(uint32_t width, uint32_t height, const void* rgba, size_t stride) {
    if (width == 0 || height == 0 || !rgba || stride < size_t(width) * 4) {
        return nullptr;
    }
    Vun::NativeImage image;
    image.fWidth = width;
    image.fHeight = height;
    // Widening to size_t before multiplying keeps the product from being computed in 32 bits.
    image.fPixels.resize(size_t(width) * height * 4);
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(image.fPixels.data() + size_t(row) * width * 4, static_cast<const uint8_t*>(rgba) + row * stride,
                    size_t(width) * 4);
    }
    return Make(NativeValue::Image(std::move(image)));
}

// A deep copy: nested arrays, dictionaries, bytes and pixels are duplicated, and the caller owns
// the result separately.
KESTRO_EXPORT KestroValue* KestroValueCopy(const KestroValue* value) {
    return value ? Make(NativeValue(*V(value))) : nullptr;
}

// Frees the value with everything inside it, so pointers obtained from its getters end here too.
// Elements, keys and entries read from a container belong to that container and must not be
// released on their own. Null is allowed.
KESTRO_EXPORT void KestroValueRelease(KestroValue* value) { delete V(value); }

// The cast carries the number over unchanged, so NativeValue::Type and KestroValueType must keep
// the same numbering. A null handle reads as the null type.
KESTRO_EXPORT KestroValueType KestroValueGetType(const KestroValue* value) {
    return value ? static_cast<KestroValueType>(V(value)->GetType()) : kKestroValueNull;
}

KESTRO_EXPORT int KestroValueGetBool(const KestroValue* value) { return value && V(value)->GetBool(); }
KESTRO_EXPORT double KestroValueGetNumber(const KestroValue* value) { return value ? V(value)->GetNumber() : 0.0; }

// The text stays owned by the value and is valid until that is changed or released. An empty
// string answers a non-null pointer with length 0, while a value that is not a string answers
// null.
KESTRO_EXPORT const char* KestroValueGetString(const KestroValue* value, size_t* length) {
    if (!value || !V(value)->IsString()) {
        if (length) {
            *length = 0;
        }
        return nullptr;
    }
    if (length) {
        *length = V(value)->GetString().size();
    }
    return V(value)->GetString().c_str();
}

// Empty bytes may also answer null, since an empty vector need not have storage. Use
// KestroValueGetType to tell them from a value of another type.
KESTRO_EXPORT const void* KestroValueGetBytes(const KestroValue* value, size_t* length) {
    const bool isBytes = value && V(value)->IsBytes();
    if (length) {
        *length = isBytes ? V(value)->GetBytes().size() : 0;
    }
    return isBytes ? V(value)->GetBytes().data() : nullptr;
}

KESTRO_EXPORT const void* KestroValueGetImage(const KestroValue* value, uint32_t* width, uint32_t* height) {
    const Vun::NativeImage* image = value ? V(value)->GetImage() : nullptr;
    if (width) {
        *width = image ? image->fWidth : 0;
    }
    if (height) {
        *height = image ? image->fHeight : 0;
    }
    return image ? image->fPixels.data() : nullptr;
}

KESTRO_EXPORT size_t KestroValueCount(const KestroValue* value) { return value ? V(value)->Count() : 0; }

// The element remains part of the array. A later append may move the array's storage, which makes
// pointers obtained earlier invalid.
KESTRO_EXPORT const KestroValue* KestroValueArrayAt(const KestroValue* array, size_t index) {
    const NativeValue::Array* elements = array ? V(array)->GetArray() : nullptr;
    return (elements && index < elements->size()) ? K(&(*elements)[index]) : nullptr;
}

// Takes over the element whatever the answer, so the caller must not use or release it afterwards.
// On success its content is moved into the array and only the emptied shell is deleted.
KESTRO_EXPORT int KestroValueArrayAppend(KestroValue* array, KestroValue* element) {
    if (!array || !element || !V(array)->IsArray()) {
        delete V(element);
        return 0;
    }
    V(array)->Append(std::move(*V(element)));
    delete V(element);
    return 1;
}

KESTRO_EXPORT const KestroValue* KestroValueDictionaryKeyAt(const KestroValue* dictionary, size_t index) {
    auto* entry = EntryAt(dictionary, index);
    return entry ? K(&entry->first) : nullptr;
}

KESTRO_EXPORT const KestroValue* KestroValueDictionaryValueAt(const KestroValue* dictionary, size_t index) {
    auto* entry = EntryAt(dictionary, index);
    return entry ? K(&entry->second) : nullptr;
}

// Looks for a string key only: an entry stored under the number 1 is not found by "1". For number
// or boolean keys, go through the entries by index.
KESTRO_EXPORT const KestroValue* KestroValueDictionaryGet(const KestroValue* dictionary, const char* key) {
    return dictionary ? K(V(dictionary)->Find(key)) : nullptr;
}

// Consumes both key and value, also when the answer is 0. The key is copied and the value moved
// into the dictionary. A value of the null type removes the entry and answers 1, while a null
// pointer changes nothing and answers 0.
KESTRO_EXPORT int KestroValueDictionarySetValue(KestroValue* dictionary, KestroValue* key, KestroValue* value) {
    int stored = 0;
    if (dictionary && key && value) {
        stored = V(dictionary)->Set(*V(key), std::move(*V(value))) ? 1 : 0;
    }
    delete V(key);
    delete V(value);
    return stored;
}

KESTRO_EXPORT int KestroValueDictionarySet(KestroValue* dictionary, const char* key, KestroValue* value) {
    int stored = 0;
    if (dictionary && key && value) {
        stored = V(dictionary)->Set(key, std::move(*V(value))) ? 1 : 0;
    }
    delete V(value);
    return stored;
}

// Only absolute indices are accepted, so -1 for the top of the stack answers null. The dictionary
// made belongs to the caller.
KESTRO_EXPORT KestroValue* KestroLuaCreateDictionary(lua_State* L, int index) {
    if (!L || index < 1) {
        return nullptr;
    }
    NativeValue dictionary = Vun::KestroLuaObjC::ToDictionary(L, index);
    return dictionary.IsNull() ? nullptr : Make(std::move(dictionary));
}

// With the answer 0 nothing was pushed, so the caller must not pop a value.
KESTRO_EXPORT int KestroLuaPushValue(lua_State* L, const KestroValue* value) {
    return (L && value && Vun::KestroLuaObjC::PushLuaValue(L, *V(value))) ? 1 : 0;
}

// Images become image display objects of the image's size on the current
// stage. Native views need the wrapped native display object; until that
// exists here, nothing is pushed and the caller is told so by the answer 0
// and a warning.
KESTRO_EXPORT int KestroLuaPushImage(lua_State* L, const KestroValue* image) {
    if (!L || !image || !V(image)->IsImage() || !V(image)->GetImage()->IsValid()) {
        return 0;
    }
    Vun::Runtime* runtime = Vun::LuaContext::GetRuntime(L);
    if (!runtime) {
        return 0;
    }
    Vun::Display& display = runtime->GetDisplay();
    Vun::LinuxBitmapLimits limits;
    limits.maxTextureSize = Vun::AppleBasePlatform::MaxTextureSize();
    auto* bitmap = new Vun::AppleUIImageBitmap(*V(image)->GetImage(), false, limits);
    Vun::BitmapPaint* paint = Vun::BitmapPaint::NewFromBitmap(display.GetTextureFactory(), bitmap, false);
    if (!paint) {
        return 0;
    }
    // Success is read from the stack: the answer is 1 only when the call left the stack higher
    // than before.
    const int top = lua_gettop(L);
    Vun::LuaLibDisplay::PushImageFromBitmap(L, nullptr, paint, display, nullptr);
    return lua_gettop(L) > top ? 1 : 0;
}

KESTRO_EXPORT int KestroPushNativeObject(lua_State* L, const KestroNativeViewAdapter* adapter, double x, double y,
                                         double width, double height) {
    // The sizes are tested after narrowing to float, so a width such as 1e-60, which becomes 0, is
    // refused. Writing the test as not greater than zero also catches NaN, which a test for zero
    // or less would let through.
    if (!L || !adapter || !(static_cast<float>(width) > 0.0f) || !(static_cast<float>(height) > 0.0f)) {
        return 0;
    }
    Vun::Runtime* runtime = Vun::LuaContext::GetRuntime(L);
    Vun::LuaContext* context = Vun::LuaContext::GetContext(L);
    if (!runtime || !context) {
        return 0;
    }
    // Always top-left based: the display's anchor settings do not apply.
    Vun::Rect bounds;
    bounds.xMin = static_cast<float>(x);
    bounds.yMin = static_cast<float>(y);
    bounds.xMax = static_cast<float>(x + width);
    bounds.yMax = static_cast<float>(y + height);
    Vun::Display& display = runtime->GetDisplay();
    auto* object = new Vun::IPhoneWrappedNativeObject(runtime->Platform().GetAllocator(), bounds, *adapter);
    object->UpdateContentScale(display);
    object->SetHandle(runtime->Platform().GetAllocator(), context->GetStateHandle());
    const int result = Vun::LuaLibDisplay::AssignParentAndPushResult(L, display, object, nullptr);
    // Initialize comes last, once the object has its bounds, content scale, handle and parent, and
    // only when something was pushed for Lua.
    if (result > 0) {
        object->Initialize();
    }
    return result;
}
