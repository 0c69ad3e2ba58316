/*
 * Turns the calls scripts make on the physics table into calls on the runtime's PhysicsWorld. An
 * entry reads its arguments from the Lua stack, reports wrong ones through KestroLuaError or
 * raises a Lua argument error, and finds the world through the LuaContext of the calling state.
 * PhysicsWorld is there before physics.start(), so plain settings can be stored early, while
 * entries that use the Box2D world inside it go through CheckWorld first, and some of these
 * through CheckUnlocked as well. The setMKS values live apart from that, in one table shared by
 * the process. Open puts the functions into the Lua table and must run before scripts can reach
 * them.
 */
#include "Vun_LuaLibPhysics.h"

#include "KestroLuaLog.h"
#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaParticleSystemObjectProxyVTable.h"
#include "Vun_PhysicsContact.h"
#include "Vun_PhysicsJoint.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_Runtime.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

// Our particle layer stands where the original kit had its own.
const char kParticleLayerVersion[] = "Vun particles 1.0";

constexpr double kDegreesPerRadian = 180.0 / M_PI;
constexpr double kRadiansPerDegree = M_PI / 180.0;

int start(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    runtime->GetPhysicsWorld().Start(*runtime, lua_toboolean(L, 1) != 0);
    return 0;
}

// Asks only for a world, not for an unlocked one, so it is accepted during a collision event,
// where stop is refused.
int pause(lua_State* L) {
    if (LuaLibPhysics::CheckWorld(L, "physics.pause()")) {
        LuaLibPhysics::GetPhysicsWorld(L).Pause();
    }
    return 0;
}

// The second check runs only when the first passes, so a failed call makes one report. The script
// gets true only if the world was really stopped.
int stop(lua_State* L) {
    const bool ok = LuaLibPhysics::CheckWorld(L, "physics.stop()") && LuaLibPhysics::CheckUnlocked(L, "physics.stop()");
    if (ok) {
        LuaLibPhysics::GetPhysicsWorld(L).StopWorld();
    }
    lua_pushboolean(L, ok);
    return 1;
}

int setGravity(lua_State* L) {
    // lua_isnumber also accepts strings that convert, so "9.8" passes here as 9.8.
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2)) {
        KestroLuaError(L, "physics.setGravity() requires 2 parameters (number, number)");
        return 0;
    }
    if (LuaLibPhysics::CheckWorld(L, "physics.setGravity()")) {
        const b2Vec2 gravity(static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2)));
        LuaLibPhysics::GetPhysicsWorld(L).GetWorld()->SetGravity(gravity);
    }
    return 0;
}

int getGravity(lua_State* L) {
    if (!LuaLibPhysics::CheckWorld(L, "physics.getGravity()")) {
        // Without a world no values are returned, so a script's gx and gy both become nil instead
        // of 0.
        return 0;
    }
    const b2Vec2 gravity = LuaLibPhysics::GetPhysicsWorld(L).GetWorld()->GetGravity();
    lua_pushnumber(L, gravity.x);
    lua_pushnumber(L, gravity.y);
    return 2;
}

int setReportCollisionsInContentCoordinates(lua_State* L) {
    // Only a real boolean is taken, since lua_toboolean would turn 0 or a string into true. No
    // world is needed, because the setting is kept on PhysicsWorld itself.
    if (!lua_isboolean(L, 1)) {
        KestroLuaError(L, "physics.setReportCollisionsInContentCoordinates() requires 1 parameter (boolean)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetReportCollisionsInContentCoordinates(lua_toboolean(L, 1) != 0);
    return 0;
}

int getReportCollisionsInContentCoordinates(lua_State* L) {
    lua_pushboolean(L, LuaLibPhysics::GetPhysicsWorld(L).GetReportCollisionsInContentCoordinates());
    return 1;
}

int setDebugErrorsEnabled(lua_State* L) {
    LuaLibPhysics::GetPhysicsWorld(L).SetDebugErrorsEnabled(lua_toboolean(L, 1) != 0);
    return 0;
}

int getDebugErrorsEnabled(lua_State* L) {
    lua_pushboolean(L, LuaLibPhysics::GetPhysicsWorld(L).GetDebugErrorsEnabled());
    return 1;
}

int setAverageCollisionPositions(lua_State* L) {
    if (!lua_isboolean(L, 1)) {
        KestroLuaError(L, "physics.setAverageCollisionPositions() requires 1 parameter (boolean)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetAverageCollisionPositions(lua_toboolean(L, 1) != 0);
    return 0;
}

int getAverageCollisionPositions(lua_State* L) {
    lua_pushboolean(L, LuaLibPhysics::GetPhysicsWorld(L).GetAverageCollisionPositions());
    return 1;
}

int setScale(lua_State* L) {
    if (!lua_isnumber(L, 1)) {
        KestroLuaError(L, "physics.setScale() requires 1 parameter (number)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetPixelsPerMeter(static_cast<float>(lua_tonumber(L, 1)));
    return 0;
}

int setDrawMode(lua_State* L) {
    static const char* const kNames[] = {"normal", "hybrid", "debug"};
    // Parallel to kNames: the same index gives the name and its mode. The loop takes sizeof as the
    // element count, which holds only while the elements are one byte wide.
    static const uint8_t kModes[] = {Display::kNormalDrawMode, Display::kHybridDrawMode, Display::kDebugDrawMode};
    const char* name = lua_tostring(L, 1);
    for (size_t i = 0; name && i < sizeof(kModes); ++i) {
        // The comparison is exact, so "Debug" falls through to the error. A missing or nil
        // argument gives a null name, which ends the loop before its first round.
        if (std::strcmp(name, kNames[i]) == 0) {
            Display& display = LuaContext::GetRuntime(L)->GetDisplay();
            display.SetDrawMode(kModes[i]);
            display.Invalidate();
            return 0;
        }
    }
    KestroLuaError(L, "physics.setDrawMode() parameter must be one of '%s', '%s' or '%s'", kNames[0], kNames[1],
                   kNames[2]);
    return 0;
}

int setVelocityIterations(lua_State* L) {
    if (!lua_isnumber(L, 1)) {
        KestroLuaError(L, "physics.setVelocityIterations() requires 1 parameter (number)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetVelocityIterations(static_cast<int32_t>(lua_tointeger(L, 1)));
    return 0;
}

int setPositionIterations(lua_State* L) {
    if (!lua_isnumber(L, 1)) {
        KestroLuaError(L, "physics.setPositionIterations() requires 1 parameter (number)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetPositionIterations(static_cast<int32_t>(lua_tointeger(L, 1)));
    return 0;
}

int setContinuous(lua_State* L) {
    // Only a missing argument raises an error here. An explicit nil passes and reads as false,
    // switching continuous physics off.
    if (lua_isnone(L, 1)) {
        luaL_typerror(L, 1, "boolean");
    }
    if (LuaLibPhysics::CheckWorld(L, "physics.setContinuous()") &&
        LuaLibPhysics::CheckUnlocked(L, "physics.setContinuous()")) {
        LuaLibPhysics::GetPhysicsWorld(L).GetWorld()->SetContinuousPhysics(lua_toboolean(L, 1) != 0);
    }
    return 0;
}

// Returns true only when the key was known and its value stored. The luaL_check calls raise before
// the assignment happens, so a value of the wrong type leaves the old one in place.
int setMKS(lua_State* L) {
    if (!LuaLibPhysics::CheckWorld(L, "physics.setMKS()") || !LuaLibPhysics::CheckUnlocked(L, "physics.setMKS()")) {
        lua_pushboolean(L, false);
        return 1;
    }
    const char* key = luaL_checkstring(L, 1);
    LuaLibPhysics::MKS& mks = LuaLibPhysics::GetMKS();
    bool known = true;
    if (std::strcmp(key, "velocityThreshold") == 0) {
        mks.velocityThreshold = static_cast<float>(luaL_checknumber(L, 2));
    } else if (std::strcmp(key, "timeToSleep") == 0) {
        mks.timeToSleep = static_cast<float>(luaL_checknumber(L, 2));
    } else if (std::strcmp(key, "maxSubSteps") == 0) {
        mks.maxSubSteps = static_cast<int>(luaL_checkinteger(L, 2));
    } else if (std::strcmp(key, "linearSleepTolerance") == 0) {
        mks.linearSleepTolerance = static_cast<float>(luaL_checknumber(L, 2));
        // The square is kept beside the tolerance and must change with it: a tolerance of 0.02
        // stores 0.0004. Code that writes through GetMKS directly has to keep the pair in step
        // itself.
        mks.linearSleepToleranceSquared = mks.linearSleepTolerance * mks.linearSleepTolerance;
    } else if (std::strcmp(key, "angularSleepTolerance") == 0) {
        mks.angularSleepTolerance = static_cast<float>(luaL_checknumber(L, 2));
        mks.angularSleepToleranceSquared = mks.angularSleepTolerance * mks.angularSleepTolerance;
    } else {
        known = false;
        KestroLuaWarning(L, "physics.setMKS() does not support the %s property", key);
    }
    lua_pushboolean(L, known);
    return 1;
}

// Needs no world, unlike setMKS, so the values can be read before physics.start(). An unknown key
// gives a warning and 0, so the script still receives a number.
int getMKS(lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    const LuaLibPhysics::MKS& mks = LuaLibPhysics::GetMKS();
    if (std::strcmp(key, "velocityThreshold") == 0) {
        lua_pushnumber(L, mks.velocityThreshold);
    } else if (std::strcmp(key, "timeToSleep") == 0) {
        lua_pushnumber(L, mks.timeToSleep);
    } else if (std::strcmp(key, "maxSubSteps") == 0) {
        lua_pushinteger(L, mks.maxSubSteps);
    } else if (std::strcmp(key, "linearSleepTolerance") == 0) {
        lua_pushnumber(L, mks.linearSleepTolerance);
    } else if (std::strcmp(key, "angularSleepTolerance") == 0) {
        lua_pushnumber(L, mks.angularSleepTolerance);
    } else {
        KestroLuaWarning(L, "physics.getMKS() does not support the %s property", key);
        lua_pushinteger(L, 0);
    }
    return 1;
}

enum class Unit { kLength, kAngle, kUnknown };

// Case does not matter, and "velocity" shares the length conversion because both differ from
// metres only by the pixel scale. A null name, from an argument that is neither string nor number,
// is unknown.
Unit UnitForName(const char* name) {
    if (name && (strcasecmp(name, "length") == 0 || strcasecmp(name, "velocity") == 0)) {
        return Unit::kLength;
    }
    if (name && strcasecmp(name, "angularVelocity") == 0) {
        return Unit::kAngle;
    }
    return Unit::kUnknown;
}

// Gives the error message something printable in either case: the text of the argument or, when it
// has none, its Lua type name such as "nil" or "table".
const char* UnitText(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    return name ? name : luaL_typename(L, 1);
}

// Takes the unit name first and the value second. At 30 pixels per metre a length of 60 becomes 2,
// and an angular velocity of 180 becomes about 3.14. An unknown unit is reported and the value
// handed back unchanged; a missing value counts as 0.
int toMKS(lua_State* L) {
    const float value = static_cast<float>(lua_tonumber(L, 2));
    float result = value;
    switch (UnitForName(lua_tostring(L, 1))) {
        case Unit::kLength: result = value / LuaLibPhysics::GetPhysicsWorld(L).GetPixelsPerMeter(); break;
        case Unit::kAngle: result = static_cast<float>(value * kRadiansPerDegree); break;
        case Unit::kUnknown: KestroLuaError(L, "physics.toMKS() unit type '%s' not recognized", UnitText(L)); break;
    }
    lua_pushnumber(L, result);
    return 1;
}

int fromMKS(lua_State* L) {
    const float value = static_cast<float>(lua_tonumber(L, 2));
    float result = value;
    switch (UnitForName(lua_tostring(L, 1))) {
        case Unit::kLength: result = value * LuaLibPhysics::GetPhysicsWorld(L).GetPixelsPerMeter(); break;
        case Unit::kAngle: result = static_cast<float>(value * kDegreesPerRadian); break;
        case Unit::kUnknown: KestroLuaError(L, "physics.fromMKS() unit type '%s' not recognized", UnitText(L)); break;
    }
    lua_pushnumber(L, result);
    return 1;
}

int setTimeStep(lua_State* L) {
    // Stricter than the lua_isnumber test of setScale: a numeric string such as "0.5" is refused
    // here.
    if (lua_type(L, 1) != LUA_TNUMBER) {
        KestroLuaError(L, "physics.setTimeStep() requires 1 parameter (number)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetTimeStep(static_cast<float>(lua_tonumber(L, 1)));
    return 0;
}

int setTimeScale(lua_State* L) {
    if (lua_type(L, 1) != LUA_TNUMBER) {
        KestroLuaError(L, "physics.setTimeScale() requires 1 parameter (number)");
        return 0;
    }
    LuaLibPhysics::GetPhysicsWorld(L).SetTimeScale(static_cast<float>(lua_tonumber(L, 1)));
    return 0;
}

int getTimeScale(lua_State* L) {
    lua_pushnumber(L, LuaLibPhysics::GetPhysicsWorld(L).GetTimeScale());
    return 1;
}

// In the order scripts have always found them; joints, particle systems and
// queries join as they are built.
const luaL_Reg kFunctions[] = {
    {"start", start},
    {"pause", pause},
    {"stop", stop},
    {"setGravity", setGravity},
    {"getGravity", getGravity},
    {"setReportCollisionsInContentCoordinates", setReportCollisionsInContentCoordinates},
    {"getReportCollisionsInContentCoordinates", getReportCollisionsInContentCoordinates},
    {"setDebugErrorsEnabled", setDebugErrorsEnabled},
    {"getDebugErrorsEnabled", getDebugErrorsEnabled},
    {"rayCast", LuaLibPhysics::rayCast},
    {"reflectRay", LuaLibPhysics::reflectRay},
    {"queryRegion", LuaLibPhysics::queryRegion},
    {"setAverageCollisionPositions", setAverageCollisionPositions},
    {"getAverageCollisionPositions", getAverageCollisionPositions},
    {"setScale", setScale},
    {"addBody", LuaLibPhysics::addBody},
    {"removeBody", LuaLibPhysics::removeBody},
    {"newJoint", PhysicsJoint::New},
    {"newParticleSystem", LuaParticleSystemObjectProxyVTable::NewParticleSystem},
    {"setDrawMode", setDrawMode},
    {"setVelocityIterations", setVelocityIterations},
    {"setPositionIterations", setPositionIterations},
    {"setContinuous", setContinuous},
    {"setMKS", setMKS},
    {"getMKS", getMKS},
    {"toMKS", toMKS},
    {"fromMKS", fromMKS},
    {"setTimeStep", setTimeStep},
    {"setTimeScale", setTimeScale},
    {"getTimeScale", getTimeScale},
    {nullptr, nullptr},
};

} // namespace

// A function-local static, built on first use and shared by every Lua state in the process, so
// changes outlive the runtime that made them. The initial squares match their tolerances, as in
// 0.01 and 0.0001, and have to be edited together with them.
LuaLibPhysics::MKS& LuaLibPhysics::GetMKS() {
    static MKS sMKS = {1.0f, 0.5f, 8, 0.01f, 0.0001f, 0.03490658849477768f, 0.001218469929881394f};
    return sMKS;
}

PhysicsWorld& LuaLibPhysics::GetPhysicsWorld(lua_State* L) {
    return LuaContext::GetRuntime(L)->GetPhysicsWorld();
}

// PhysicsWorld always exists as part of the runtime; what may be null is the Box2D world inside
// it. Entries that dereference GetWorld() must call this first.
bool LuaLibPhysics::CheckWorld(lua_State* L, const char* function) {
    if (GetPhysicsWorld(L).GetWorld()) {
        return true;
    }
    KestroLuaError(L, "physics.start() must be called before %s", function);
    return false;
}

// Tests the lock only, so callers put CheckWorld before it; a missing world is then reported as
// such.
bool LuaLibPhysics::CheckUnlocked(lua_State* L, const char* function) {
    if (!GetPhysicsWorld(L).IsLocked()) {
        return true;
    }
    // clang-format off
    KestroLuaError(L, "%s cannot be called when the world is locked and in the middle of number crunching, such as during a collision event", function);
    // clang-format on
    return false;
}

void LuaLibPhysics::SetListener(Runtime& runtime, uint32_t mask, bool on) {
    runtime.GetPhysicsWorld().SetProperty(mask, on);
}

int LuaLibPhysics::Open(lua_State* L) {
    PhysicsContact::Initialize(L);
    PhysicsJoint::Initialize(L);
    // luaL_register leaves the library table on top of the stack. After the version string is
    // pushed the table sits at -2, and once setfield has popped the string the table is the single
    // value returned.
    luaL_register(L, "physics", kFunctions);
    char version[64];
    // snprintf cuts the text to the buffer if it grows too long, so a longer particle layer name
    // shortens engineVersion rather than overrunning it.
    std::snprintf(version, sizeof(version), "Box2D %d.%d.%d with %s", b2_version.major, b2_version.minor,
                  b2_version.revision, kParticleLayerVersion);
    lua_pushstring(L, version);
    lua_setfield(L, -2, "engineVersion");
    return 1;
}

} // namespace Vun

// The module's opener under the name the package loaders look for.
extern "C" int luaopen_physics(lua_State* L) {
    return Vun::LuaLibPhysics::Open(L);
}
