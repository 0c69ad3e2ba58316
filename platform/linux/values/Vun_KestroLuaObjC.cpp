/*
 * Converts values between Lua and NativeValue in both directions. Reading starts in ToValue or
 * ToDictionary, which give each call its own ToNative; that walks nested tables recursively and
 * turns a table that names a file into the file's bytes or decoded pixels. Writing goes through
 * PushLuaValue, which hands containers to PushTable and PushArray, and these come back to it for
 * their elements. What cannot be converted becomes a null value or a false result, and the
 * containers leave it out. The free functions at the end forward to the class.
 */
#include "Vun_KestroLuaObjC.h"

#include "KestroNativeValue.h"
#include "Vun_File.h"
#include "Vun_LinuxImageDecoder.h"
#include "Vun_LuaLibSystem.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <vector>

namespace Vun {

namespace {

bool IsUTF8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t extra;
        uint32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The shift leaves the payload bits of the lead byte: with one byte to follow the mask is
        // 0x1F, so C3 A9 starts as 3 and ends as 3 × 64 + 0x29 = 0xE9.
        uint32_t code = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and codes past the Unicode range: C0 80 decodes to 0,
        // below the two-byte minimum of 0x80.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// A regular file within the limit of its kind: a pipe would block the
// conversion and a device or a huge file would fill the memory.
bool ReadWholeFile(const char* path, bool isImage, std::vector<uint8_t>& bytes) {
    return Vun_ReadRegularFile(path, isImage ? kVunImageFileLimit : kVunDataFileLimit, bytes, nullptr);
}

// The conversion of one Lua value, with the tables being converted on the
// way down, so that a table that contains itself is cut where it recurs.
class ToNative {
public:
    explicit ToNative(lua_State* L) : L(L) {}

    NativeValue Value(int index) {
        // Made absolute because the table conversion pushes onto the stack, which would shift what
        // a relative index means.
        index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
        // The switch goes by the actual type, so a number is never read with lua_tolstring. That
        // call would turn a numeric key into a string in place and confuse the lua_next loop in
        // Dictionary.
        switch (lua_type(L, index)) {
            case LUA_TBOOLEAN:
                return NativeValue::Bool(lua_toboolean(L, index) != 0);
            case LUA_TNUMBER:
                return NativeValue::Number(lua_tonumber(L, index));
            case LUA_TSTRING: {
                size_t length = 0;
                const char* s = lua_tolstring(L, index, &length);
                return NativeValue::String(KestroLuaObjC::ExternalString(s, length));
            }
            case LUA_TTABLE:
                return Table(index);
            default:
                return NativeValue();
        }
    }

    NativeValue Table(int index) {
        if (!lua_checkstack(L, 4)) {
            return NativeValue();
        }
        bool isImage = false;
        if (LuaLibSystem::PathForTable(L, index, isImage) > 0) {
            // The path is copied before the pop, after which Lua may collect the string.
            std::string path = lua_tostring(L, -1);
            lua_pop(L, 1);
            return File(path.c_str(), isImage);
        }
        return Dictionary(index);
    }

    NativeValue Dictionary(int index) {
        // The index must be positive here. Value makes it so, but ToDictionary passes its argument
        // straight in, so a relative index gives null there.
        if (index < 1 || !lua_istable(L, index) || !lua_checkstack(L, 4)) {
            return NativeValue();
        }
        const void* table = lua_topointer(L, index);
        // Only tables still being converted are on the path. With {a = t, b = t} both entries are
        // kept, while in t.self = t the inner t gives null and the entry "self" is left out.
        if (std::find(fPath.begin(), fPath.end(), table) != fPath.end()) {
            return NativeValue();
        }
        fPath.push_back(table);
        NativeValue result = NativeValue::NewDictionary();
        lua_pushnil(L);
        while (lua_next(L, index)) {
            const int top = lua_gettop(L);
            NativeValue key = Value(top - 1);
            if (key.IsScalar()) {
                NativeValue value = Value(top);
                if (!value.IsNull()) {
                    result.Set(key, std::move(value));
                }
            }
            // Drops the value but keeps the key, from which lua_next finds the next entry.
            lua_settop(L, top - 1);
        }
        fPath.pop_back();
        return result;
    }

private:
    static NativeValue File(const char* path, bool isImage) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, isImage, bytes)) {
            return NativeValue();
        }
        if (!isImage) {
            return NativeValue::Bytes(std::move(bytes));
        }
        LinuxDecodedImage decoded;
        if (!Vun_LinuxDecodeImage(bytes.data(), bytes.size(), decoded) || !decoded.pixels) {
            return NativeValue();
        }
        NativeImage image;
        image.fWidth = decoded.width;
        image.fHeight = decoded.height;
        // Four bytes for each pixel, so a 2 by 3 image copies 24 bytes. The cast makes the product
        // a size_t from its first factor on.
        image.fPixels.assign(decoded.pixels, decoded.pixels + size_t(decoded.width) * decoded.height * 4);
        return NativeValue::Image(std::move(image));
    }

    lua_State* L;
    std::vector<const void*> fPath;
};

// On false nothing has been pushed, so CopyEntries can skip the entry without popping.
bool PushKey(lua_State* L, const NativeValue& key) {
    switch (key.GetType()) {
        case NativeValue::kString:
            lua_pushlstring(L, key.GetString().data(), key.GetString().size());
            return true;
        case NativeValue::kNumber:
            lua_pushnumber(L, key.GetNumber());
            return true;
        case NativeValue::kBool:
            lua_pushboolean(L, key.GetBool());
            return true;
        default:
            return false;
    }
}

} // namespace

// Valid UTF-8 is returned unchanged, zero bytes included. Other text is read as Mac Roman, and if
// that conversion fails a fixed marker takes its place, so the caller gets a string in every case.
std::string KestroLuaObjC::ExternalString(const char* bytes, size_t length) {
    if (!bytes) {
        return std::string();
    }
    if (IsUTF8(reinterpret_cast<const unsigned char*>(bytes), length)) {
        return std::string(bytes, length);
    }
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    if (cd != (iconv_t)-1) {
        // A Mac Roman character takes at most three bytes in UTF-8, so the buffer cannot run out.
        std::string out(length * 3 + 1, '\0');
        char* in = const_cast<char*>(bytes);
        size_t inLeft = length;
        char* dst = out.data();
        size_t outLeft = out.size();
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        iconv_close(cd);
        if (rc != (size_t)-1 && inLeft == 0) {
            // Cuts the buffer to what was written: the single byte 8E gets a buffer of 4, becomes
            // C3 A9 and leaves 2 unused, so 2 remain.
            out.resize(out.size() - outLeft);
            return out;
        }
    }
    // Only seven-bit text is left to try.
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            return "[unrecognized string encoding]";
        }
    }
    return std::string(bytes, length);
}

NativeValue KestroLuaObjC::ToValue(lua_State* L, int index) {
    return ToNative(L).Value(index);
}

NativeValue KestroLuaObjC::ToDictionary(lua_State* L, int index) {
    return ToNative(L).Dictionary(index);
}

// Adds to the table at the index without clearing it: entries under other keys stay. The raw set
// bypasses metamethods.
void KestroLuaObjC::CopyEntries(lua_State* L, const NativeValue& dictionary, int index) {
    const NativeValue::Dictionary* entries = dictionary.GetDictionary();
    if (!entries || !lua_istable(L, index) || !lua_checkstack(L, 3)) {
        return;
    }
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    for (const auto& [key, value] : *entries) {
        if (!PushKey(L, key)) {
            continue;
        }
        if (PushLuaValue(L, value)) {
            lua_rawset(L, index);
        } else {
            // PushLuaValue pushed nothing, so only the key has to go.
            lua_pop(L, 1);
        }
    }
}

bool KestroLuaObjC::PushTable(lua_State* L, const NativeValue& dictionary) {
    // The count is just a size hint, capped at 1048576; a larger dictionary makes the table grow
    // as it is filled.
    lua_createtable(L, 0, static_cast<int>(std::min<size_t>(dictionary.Count(), 1 << 20)));
    CopyEntries(L, dictionary, -1);
    return true;
}

// Leaves a table on the stack whatever the result. False means that some element could not be
// pushed; a value that is not an array gives an empty table and true.
bool KestroLuaObjC::PushArray(lua_State* L, const NativeValue& array) {
    const NativeValue::Array* elements = array.GetArray();
    lua_createtable(L, static_cast<int>(elements ? std::min<size_t>(elements->size(), 1 << 20) : 0), 0);
    bool all = true;
    if (elements) {
        int i = 0;
        for (const NativeValue& element : *elements) {
            // Counted even when the push fails, so later elements keep their positions: a null
            // between "a" and "c" leaves entry 2 nil and "c" at 3.
            ++i;
            if (PushLuaValue(L, element)) {
                lua_rawseti(L, -2, i);
            } else {
                all = false;
            }
        }
    }
    return all;
}

// Pushes exactly one value on true and nothing on false, which the callers rely on to keep the
// stack level. Null, bytes and images give false. The stack check runs again at each level of
// nesting.
bool KestroLuaObjC::PushLuaValue(lua_State* L, const NativeValue& value) {
    if (!lua_checkstack(L, 4)) {
        return false;
    }
    switch (value.GetType()) {
        case NativeValue::kString:
            lua_pushlstring(L, value.GetString().data(), value.GetString().size());
            return true;
        case NativeValue::kBool:
            lua_pushboolean(L, value.GetBool());
            return true;
        case NativeValue::kNumber:
            lua_pushnumber(L, value.GetNumber());
            return true;
        case NativeValue::kArray:
            // The result is dropped on purpose of the contract above: the table is on the stack
            // even when it has holes.
            PushArray(L, value);
            return true;
        case NativeValue::kDictionary:
            return PushTable(L, value);
        default:
            return false;
    }
}

// Only true strings count, not numbers: {"a", 5, "b"} gives a list of "a" and "b", and a lone
// number gives null. A table of length 0 gives null too, but one with entries and no strings gives
// an empty list. Unlike ToValue, this copies the bytes without converting their encoding.
NativeValue KestroLuaObjC::ToStringList(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* s = lua_tolstring(L, index, &length);
        return NativeValue::NewArray({NativeValue::String(std::string(s, length))});
    }
    if (!lua_istable(L, index)) {
        return NativeValue();
    }
    const int n = static_cast<int>(lua_objlen(L, index));
    if (n == 0) {
        return NativeValue();
    }
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    NativeValue list = NativeValue::NewArray();
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* s = lua_tolstring(L, -1, &length);
            list.Append(NativeValue::String(std::string(s, length)));
        }
        lua_pop(L, 1);
    }
    return list;
}

// The result is the number of values pushed, 0 or 1, so a caller must not pop after 0.
int KestroLuaObjC::PushLuaValueForKey(lua_State* L, const NativeValue& object, const char* key) {
    const NativeValue* value = key ? object.Find(key) : nullptr;
    if (!value || value->IsNull()) {
        return 0;
    }
    return PushLuaValue(L, *value) ? 1 : 0;
}

bool KestroLuaObjC::SetLuaValueForKey(lua_State* L, int index, NativeValue& object, const char* key) {
    if (!key || !object.IsDictionary()) {
        return false;
    }
    NativeValue value = ToValue(L, index);
    // Nil or a value that cannot be converted leaves the object as it was; it does not remove the
    // key.
    if (value.IsNull()) {
        return false;
    }
    return object.Set(key, std::move(value));
}

NativeValue KestroLuaObjCToValue(lua_State* L, int index) {
    return KestroLuaObjC::ToValue(L, index);
}

NativeValue KestroLuaObjCToDictionary(lua_State* L, int index) {
    return KestroLuaObjC::ToDictionary(L, index);
}

// The index comes before the dictionary here, the reverse of CopyEntries.
void KestroLuaObjCCopyEntries(lua_State* L, int index, const NativeValue& dictionary) {
    KestroLuaObjC::CopyEntries(L, dictionary, index);
}

bool KestroLuaObjCPushTable(lua_State* L, const NativeValue& dictionary) {
    return KestroLuaObjC::PushTable(L, dictionary);
}

bool KestroLuaObjCPushArray(lua_State* L, const NativeValue& array) {
    return KestroLuaObjC::PushArray(L, array);
}

bool KestroLuaObjCPushValue(lua_State* L, const NativeValue& value) {
    return KestroLuaObjC::PushLuaValue(L, value);
}

} // namespace Vun
