/*
 * Turns a local or remote notification's native dictionary into a Lua event table, left on top of
 * the stack for the caller. Both entry points create the table first and then add fields to it, so
 * each helper has to leave the stack as it found it. Remote payloads come in two layouts, which
 * are mapped to the same field names, and they also carry their full content as JSON text.
 */
#include "KestroNotificationsEvents.h"

#include "KestroLua.h"
#include "Vun_KestroLuaObjC.h"

extern "C" {
#include "lua.h"
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Kestro {

namespace {

// Leaves the new event table on top; from here on, index -2 means that table whenever one value
// has been pushed above it.
void PushHeader(lua_State* L, const char* type, const char* applicationState) {
    KestroLuaNewEvent(L, "notification");
    lua_pushstring(L, type);
    lua_setfield(L, -2, "type");
    lua_pushstring(L, applicationState);
    lua_setfield(L, -2, "applicationState");
}

// A string or a dictionary entry, as a string or a table; other kinds are
// left out.
void SetField(lua_State* L, const Vun::NativeValue* value, const char* key) {
    // The conversion comes last in the condition so that a missing value or another kind pushes
    // nothing. On success lua_setfield pops the value, and the table is on top again.
    if (value && (value->IsString() || value->IsDictionary()) && Vun::KestroLuaObjC::PushLuaValue(L, *value)) {
        lua_setfield(L, -2, key);
    }
}

// A number loses its fraction (3.7 gives 3) and a string is parsed from its start ("5" gives 5,
// "abc" gives 0). For a missing value or another kind the field stays unset.
void SetBadge(lua_State* L, const Vun::NativeValue* value) {
    if (value && value->IsNumber()) {
        lua_pushinteger(L, static_cast<lua_Integer>(value->GetNumber()));
        lua_setfield(L, -2, "badge");
    } else if (value && value->IsString()) {
        lua_pushinteger(L, static_cast<lua_Integer>(std::atoi(value->GetString().c_str())));
        lua_setfield(L, -2, "badge");
    }
}

// Keys that are not copied into the custom data. rfind with position 0 tests only the start:
// "google.x" is skipped, "my.google.x" is kept. The other names must match whole, so "from" is
// skipped but "fromUser" is kept.
bool Skipped(const std::string& key) {
    return key == "collapse_key" || key == "notification" || key == "from" || key == "aps" ||
           key.rfind("google.", 0) == 0 || key.rfind("gcm.", 0) == 0;
}

// The payload as pretty-printed JSON, through the engine's json module.
void SetPayloadText(lua_State* L, const Vun::NativeValue& payload) {
    // Absolute index of the event table, which is on top at entry. It stays valid while the
    // module, function and arguments pile up above it, where -2 would not reach the table.
    const int top = lua_gettop(L);
    lua_getglobal(L, "require");
    lua_pushstring(L, "json");
    // Protected calls keep a missing module or a failed encoding from raising an error through
    // this function; the event then simply has no iosPayload.
    if (0 == lua_pcall(L, 1, 1, 0) && lua_istable(L, -1)) {
        lua_getfield(L, -1, "encode");
        if (lua_isfunction(L, -1) && Vun::KestroLuaObjC::PushLuaValue(L, payload)) {
            lua_newtable(L);
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, "indent");
            if (0 == lua_pcall(L, 2, 1, 0) && lua_type(L, -1) == LUA_TSTRING) {
                lua_setfield(L, top, "iosPayload");
            }
        }
    }
    // Drops whatever the path taken left behind, such as the module, an error message or a result
    // that is not a string, so the event table is on top again.
    lua_settop(L, top);
}

} // namespace

void PushLocalNotificationEvent(lua_State* L, const Vun::NativeValue& notification, const char* applicationState) {
    PushHeader(L, "local", applicationState);
    SetField(L, notification.Find("alertTitle"), "title");
    SetField(L, notification.Find("alertBody"), "alert");
    SetField(L, notification.Find("alertAction"), "action");
    SetField(L, notification.Find("alertLaunchImage"), "launchImage");
    SetField(L, notification.Find("soundName"), "sound");
    const Vun::NativeValue* badge = notification.Find("applicationIconBadgeNumber");
    // Unlike a remote event, a local one has a badge field even without a number in the
    // notification: it is then 0.
    lua_pushinteger(L, badge && badge->IsNumber() ? static_cast<lua_Integer>(badge->GetNumber()) : 0);
    lua_setfield(L, -2, "badge");
    const Vun::NativeValue* userInfo = notification.Find("userInfo");
    if (userInfo && userInfo->IsDictionary() && Vun::KestroLuaObjC::PushLuaValue(L, *userInfo)) {
        lua_setfield(L, -2, "custom");
    }
}

void PushRemoteNotificationEvent(lua_State* L, const Vun::NativeValue& payload, const char* applicationState) {
    PushHeader(L, "remote", applicationState);
    const Vun::NativeValue* relayNotification = payload.Find("notification");
    // The visible fields are read from the "notification" dictionary, else from "aps", else from
    // the payload itself.
    const Vun::NativeValue* source = &payload;
    if (relayNotification && relayNotification->IsDictionary()) {
        source = relayNotification;
    } else if (const Vun::NativeValue* aps = payload.Find("aps"); aps && aps->IsDictionary()) {
        source = aps;
    }
    // Chooses the field layout, separately from source: a payload with "gcm.message_id" and an
    // "aps" dictionary but no "notification" reads its fields from aps using the relay names.
    const bool relay = relayNotification || payload.Find("gcm.message_id");

    // Declared outside the branch because customSource may point to it until the custom field is
    // set below.
    Vun::NativeValue relayCustom;
    const Vun::NativeValue* customSource = &payload;
    if (relay) {
        const Vun::NativeValue* body = source->Find("body");
        SetField(L, body ? body : source->Find("alert"), "alert");
        SetField(L, source->Find("title"), "title");
        SetField(L, source->Find("action-loc-key"), "action");
        SetField(L, source->Find("launch-image"), "launchImage");
        SetBadge(L, source->Find("badge"));
        SetField(L, source->Find("sound"), "sound");
        // Gathers the sender's own top-level entries: {from, "google.x", level: 3} leaves {level:
        // 3}, which becomes the event's custom table.
        Vun::NativeValue rest = Vun::NativeValue::NewDictionary();
        if (const auto* entries = payload.GetDictionary()) {
            for (const auto& entry : *entries) {
                if (entry.first.IsString() && !Skipped(entry.first.GetString())) {
                    rest.Set(entry.first, entry.second);
                }
            }
        }
        // With nothing gathered, customSource stays on the payload, so an empty table is not sent
        // as custom data.
        if (rest.Count() > 0) {
            relayCustom = Vun::NativeValue::NewDictionary();
            relayCustom.Set("custom", std::move(rest));
            customSource = &relayCustom;
        }
    } else {
        const Vun::NativeValue* alert = source->Find("alert");
        // The alert can be a dictionary with its own text and action, or a plain string; SetField
        // ignores a null one.
        if (alert && alert->IsDictionary()) {
            SetField(L, alert->Find("body"), "alert");
            SetField(L, alert->Find("action-loc-key"), "action");
            SetField(L, alert->Find("launch-image"), "launchImage");
        } else {
            SetField(L, alert, "alert");
        }
        SetBadge(L, source->Find("badge"));
        SetField(L, source->Find("sound"), "sound");
    }
    const Vun::NativeValue* custom = customSource->Find("custom");
    if (!custom) {
        custom = source->Find("custom");
    }
    if (custom && Vun::KestroLuaObjC::PushLuaValue(L, *custom)) {
        lua_setfield(L, -2, "custom");
    }
    // Encodes the whole payload rather than source, so the script can also read entries that were
    // skipped above.
    SetPayloadText(L, payload);
}

} // namespace Kestro
