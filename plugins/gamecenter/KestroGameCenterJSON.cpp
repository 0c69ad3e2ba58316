/*
 * Turns Lua tables into JSON text and JSON text back into Lua values. On the way out, TableJSON
 * copies a Lua table into a KestroValue tree and AppendJSON walks that tree, adding to one shared
 * output string; a false from a nested value travels up and the partial text is thrown away. On
 * the way back, SetJSONField parses the text into a HostInfoValue and PushHostValue rebuilds it on
 * the Lua stack, from where it becomes a field of the caller's table.
 */
#include "KestroGameCenterJSON.h"

#include "KestroNativeValue.h"
#include "KestroLua.h"
#include "Vun_HostInfo.h"

extern "C" {
#include "lua.h"
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Kestro {

void AppendJSONString(std::string& out, const char* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because the bytes of multi-byte UTF-8 characters are 0x80 and up: where char
        // is signed they would be negative, pass the test for control characters below 0x20 and be
        // escaped.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

namespace {

// Pretty-printed JSON of a value; false for what JSON cannot hold.
bool AppendJSON(std::string& out, const KestroValue* value, int depth) {
    // Bounds the recursion: the outermost table is depth 0, and a value at depth 65 makes the
    // whole conversion fail.
    if (depth > 64) return false;
    const std::string indent(2 * (depth + 1), ' ');
    const std::string closing(2 * depth, ' ');
    switch (KestroValueGetType(value)) {
    case kKestroValueNull: out += "null"; return true;
    case kKestroValueBool: out += KestroValueGetBool(value) ? "true" : "false"; return true;
    case kKestroValueNumber: {
        const double n = KestroValueGetNumber(value);
        // JSON has no way to write infinity or NaN.
        if (!std::isfinite(n)) return false;
        char text[32];
        // Whole numbers below 1e15 come out as plain digits, so 3 gives 3; for the others 17
        // significant digits let a double be read back exactly, so 0.1 gives 0.10000000000000001.
        if (n == std::floor(n) && std::fabs(n) < 1e15) std::snprintf(text, sizeof(text), "%.0f", n);
        else std::snprintf(text, sizeof(text), "%.17g", n);
        out += text;
        return true;
    }
    case kKestroValueString: {
        size_t length = 0;
        const char* text = KestroValueGetString(value, &length);
        AppendJSONString(out, text, length);
        return true;
    }
    case kKestroValueArray: {
        const size_t n = KestroValueCount(value);
        out += n ? "[\n" : "[";
        for (size_t i = 0; i < n; ++i) {
            out += indent;
            if (!AppendJSON(out, KestroValueArrayAt(value, i), depth + 1)) return false;
            // The closing indent goes in only after the last element, so an empty array stays on
            // one line as [].
            out += i + 1 < n ? ",\n" : "\n" + closing;
        }
        out += ']';
        return true;
    }
    case kKestroValueDictionary: {
        const size_t n = KestroValueCount(value);
        out += n ? "{\n" : "{";
        for (size_t i = 0; i < n; ++i) {
            // Number keys (Lua arrays) are written as their text, so arrays
            // are kept rather than the whole data refused.
            const KestroValue* key = KestroValueDictionaryKeyAt(value, i);
            out += indent;
            if (KestroValueGetType(key) == kKestroValueString) {
                size_t length = 0;
                const char* text = KestroValueGetString(key, &length);
                AppendJSONString(out, text, length);
            } else if (KestroValueGetType(key) == kKestroValueNumber && std::isfinite(KestroValueGetNumber(key))) {
                char text[32];
                std::snprintf(text, sizeof(text), "%.17g", KestroValueGetNumber(key));
                AppendJSONString(out, text, std::strlen(text));
            } else {
                return false;
            }
            out += " : ";
            if (!AppendJSON(out, KestroValueDictionaryValueAt(value, i), depth + 1)) return false;
            out += i + 1 < n ? ",\n" : "\n" + closing;
        }
        out += '}';
        return true;
    }
    default: return false;
    }
}

} // namespace

// The JSON of the table at index; nothing when it is no table or holds what
// JSON cannot (the match then gets no data).
std::optional<std::string> TableJSON(lua_State* L, int index) {
    if (!lua_istable(L, index)) return std::nullopt;
    KestroValue* value = KestroLuaCreateDictionary(L, index);
    if (!value) return std::nullopt;
    std::string out;
    const bool ok = AppendJSON(out, value, 0);
    // Released before the result is looked at, so a failed conversion frees the tree as well.
    KestroValueRelease(value);
    if (!ok) return std::nullopt;
    return out;
}

void PushHostValue(lua_State* L, const Vun::HostInfoValue& value) {
    // Received data may nest deeply: room for each level, or nothing.
    if (!lua_checkstack(L, 3)) {
        lua_pushnil(L);
        return;
    }
    switch (value.GetKind()) {
    case Vun::HostInfoValue::kBoolean: lua_pushboolean(L, value.GetBoolean()); break;
    case Vun::HostInfoValue::kNumber: lua_pushnumber(L, value.GetNumber()); break;
    case Vun::HostInfoValue::kString: lua_pushlstring(L, value.GetString().data(), value.GetString().size()); break;
    case Vun::HostInfoValue::kArray: {
        lua_createtable(L, static_cast<int>(value.GetArray().size()), 0);
        // The counter moves on for nulls too: [1,null,3] fills indexes 1 and 3 and leaves 2 nil,
        // so positions still match the JSON.
        int i = 1;
        for (const Vun::HostInfoValue& element : value.GetArray()) {
            PushHostValue(L, element);
            lua_rawseti(L, -2, i++);
        }
        break;
    }
    case Vun::HostInfoValue::kDictionary:
        lua_createtable(L, 0, static_cast<int>(value.GetDictionary().size()));
        for (const auto& [key, element] : value.GetDictionary()) {
            PushHostValue(L, element);
            lua_setfield(L, -2, key.c_str());
        }
        break;
    default: lua_pushnil(L); break; // JSON null: the field stays absent
    }
}

// Sets field to the data decoded as JSON; leaves it out when not JSON.
void SetJSONField(lua_State* L, const char* field, const std::optional<std::string>& data) {
    if (!data || data->empty()) return;
    Vun::HostInfoValue value;
    if (!Vun::HostInfoValue::Parse(*data, value)) return;
    // The pushed value sits on top, so the caller's table is now at -2.
    PushHostValue(L, value);
    lua_setfield(L, -2, field);
}

} // namespace Kestro
