// The `physics` library: the scripts' interface to the runtime's physics
// world, opened through `require "physics"`.
#pragma once

#include <cstdint>

struct lua_State;

namespace Vun {

class PhysicsWorld;
class Runtime;

class LuaLibPhysics {
public:
    // The package.preload opener: registers the global table `physics` and
    // returns it.
    static int Open(lua_State* L);
    // Tells the runtime's world while Lua listeners of the collision events
    // exist (mask 2, 4, 8, 16): the system library's listener hook.
    static void SetListener(Runtime& runtime, uint32_t mask, bool on);

    static PhysicsWorld& GetPhysicsWorld(lua_State* L);

    // The shared checks of the entry points. Each reports (naming function,
    // "physics.addBody()" for example) and answers false when the world
    // does not exist, or is locked.
    static bool CheckWorld(lua_State* L, const char* function);
    static bool CheckUnlocked(lua_State* L, const char* function);

    // Vun_LuaLibPhysicsBody.cpp
    static int addBody(lua_State* L);
    static int removeBody(lua_State* L);
    // Vun_LuaLibPhysicsQuery.cpp
    static int rayCast(lua_State* L);
    static int reflectRay(lua_State* L);
    static int queryRegion(lua_State* L);

    // The tuning values of setMKS / getMKS.
    struct MKS {
        float velocityThreshold;
        float timeToSleep;
        int maxSubSteps;
        float linearSleepTolerance;
        float linearSleepToleranceSquared;
        float angularSleepTolerance;
        float angularSleepToleranceSquared;
    };
    static MKS& GetMKS();
};

} // namespace Vun

extern "C" int luaopen_physics(lua_State* L);
