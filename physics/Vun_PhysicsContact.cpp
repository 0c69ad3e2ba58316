/*
 * Lets a script read and change a Box2D contact through metamethods on a boxed wrapper. Initialize
 * registers them under the type name, Push puts a contact's userdata on the Lua stack, and Index
 * and NewIndex then reach the live contact through CheckContact by key name. The wrapper's object
 * pointer is the shared state: once it is null, reads and writes do nothing, and the finaliser may
 * free the wrapper.
 */
#include "Vun_PhysicsContact.h"

#include "Vun_Lua.h"
#include "Vun_LuaUserdataWrapper.h"

#include <box2d/box2d.h>

#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char PhysicsContact::kMetatableName[] = "physics.contact";

namespace {

// Null covers both a missing wrapper and one whose contact has been cleared, so callers test one
// value.
b2Contact* CheckContact(lua_State* L) {
    LuaUserdataWrapper* wrapper = LuaUserdataWrapper::ToWrapper(L, 1, PhysicsContact::kMetatableName);
    return wrapper ? static_cast<b2Contact*>(wrapper->GetObject()) : nullptr;
}

int Index(lua_State* L) {
    b2Contact* contact = CheckContact(L);
    // The key is checked before the contact, so a key that is not a string raises an error even on
    // a dead contact.
    const char* key = luaL_checkstring(L, 2);
    if (!contact) {
        return 0;
    }
    if (std::strcmp(key, "isTouching") == 0) {
        lua_pushboolean(L, contact->IsTouching());
    } else if (std::strcmp(key, "isEnabled") == 0) {
        lua_pushboolean(L, contact->IsEnabled());
    } else if (std::strcmp(key, "friction") == 0) {
        lua_pushnumber(L, contact->GetFriction());
    } else if (std::strcmp(key, "bounce") == 0) {
        lua_pushnumber(L, contact->GetRestitution());
    } else if (std::strcmp(key, "tangentSpeed") == 0) {
        lua_pushnumber(L, contact->GetTangentSpeed());
    } else {
        return 0;
    }
    return 1;
}

int NewIndex(lua_State* L) {
    b2Contact* contact = CheckContact(L);
    const char* key = luaL_checkstring(L, 2);
    if (!contact) {
        return 0;
    }
    if (std::strcmp(key, "isEnabled") == 0) {
        // Lua counts nil and false as false and other values as true, so assigning 0 enables the
        // contact.
        contact->SetEnabled(lua_toboolean(L, 3) != 0);
    } else if (std::strcmp(key, "friction") == 0) {
        contact->SetFriction(static_cast<float>(lua_tonumber(L, 3)));
    } else if (std::strcmp(key, "bounce") == 0) {
        contact->SetRestitution(static_cast<float>(lua_tonumber(L, 3)));
    } else if (std::strcmp(key, "tangentSpeed") == 0) {
        contact->SetTangentSpeed(static_cast<float>(lua_tonumber(L, 3)));
    }
    return 0;
}

// A script can reach the finaliser and call it by hand, with any value: only
// a box of this kind is emptied. A contact still being dispatched belongs to
// its dispatch, which frees it when it finds the box emptied.
int Collect(lua_State* L) {
    auto** box = static_cast<LuaUserdataWrapper**>(Lua::TestUserdata(L, 1, PhysicsContact::kMetatableName));
    if (box && *box) {
        // The box is emptied before the wrapper is judged, so a second finaliser call finds null
        // and stops.
        LuaUserdataWrapper* wrapper = *box;
        *box = nullptr;
        if (!wrapper->GetObject()) {
            delete wrapper;
        }
    }
    return 0;
}

} // namespace

void PhysicsContact::Initialize(lua_State* L) {
    static const luaL_Reg kMethods[] = {
        {"__index", Index},
        {"__newindex", NewIndex},
        {"__gc", Collect},
        {nullptr, nullptr},
    };
    Lua::InitializeMetatable(L, kMetatableName, kMethods);
}

void PhysicsContact::Push(lua_State* L, void* wrapper) {
    if (!static_cast<LuaUserdataWrapper*>(wrapper)->Push()) {
        lua_pushnil(L);
    }
}

} // namespace Vun
