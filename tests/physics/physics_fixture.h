// A runtime with a display and the physics library loaded (`physics` is a
// global of the test chunks), stepped by the runtime's own frame hook on the
// virtual clock; and a contact listener that runs a Lua function inside the
// kit's step, where the world is locked as in a collision event.
#pragma once

#include "Vun_Display.h"
#include "Vun_DisplayObjectExtensions.h"
#include "Vun_PhysicsWorld.h"

#include "lua_display_fixture.h"

#include <box2d/box2d.h>

#include <gtest/gtest.h>

#include <string>

namespace PhysicsTest {

// Calls the global Lua function `onContact` at the beginning of each
// contact, while the kit world is locked.
class LuaContactListener : public b2ContactListener {
public:
    explicit LuaContactListener(lua_State* L) : fL(L) {}
    void BeginContact(b2Contact*) override {
        ++fCalls;
        lua_getglobal(fL, "onContact");
        if (lua_isfunction(fL, -1)) {
            if (lua_pcall(fL, 0, 0, 0) != 0) {
                fError = lua_tostring(fL, -1) ? lua_tostring(fL, -1) : "?";
                lua_pop(fL, 1);
            }
        } else {
            lua_pop(fL, 1);
        }
    }
    lua_State* fL;
    int fCalls = 0;
    std::string fError;
};

class Fixture : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        LuaDisplayTest::Fixture<>::SetUp();
        InitializeDisplay("{ width = 320, height = 480 }");
        World().SetFrameInterval(1.0f / 60.0f);
        fRuntime->GetDisplay().SetFrameHook(fRuntime.get());
        ASSERT_EQ(Run("physics = require('physics'); return type(physics)"), "table");
        fLog.lines.clear();
    }

    Vun::PhysicsWorld& World() { return fRuntime->GetPhysicsWorld(); }

    // The body of a global display object, null when it has none.
    b2Body* Body(const char* global) {
        Vun::DisplayObject* object = Object(global);
        Vun::DisplayObjectExtensions* extensions = object ? Vun::DisplayObjectExtensions::Of(*object) : nullptr;
        return extensions ? extensions->GetBody() : nullptr;
    }

    int BodyCount() { return World().GetWorld() ? World().GetWorld()->GetBodyCount() : 0; }

    // Runs frames 1/60 s apart on the virtual clock.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Frame(1000.0 / 60.0);
        }
    }

    // The log since the last call, then cleared.
    std::string TakeLog() {
        std::string all = fLog.All();
        fLog.lines.clear();
        return all;
    }
};

} // namespace PhysicsTest
