/*
 * Lets Lua scripts create particle emitters and read, write and call them by property name. A key
 * is looked up in one list to get an index, and the index selects the action: a run of consecutive
 * indices maps onto float parameters, the others are handled case by case. Keys outside the list,
 * and objects that are not emitters, go on to the parent table. The name list, the enum and the
 * float switch must agree on the numbering.
 */
#include "Vun_LuaEmitterObjectProxyVTable.h"

#include "Vun_Display.h"
#include "Vun_EmitterObject.h"
#include "Vun_GroupObject.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaLibDisplay.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// Positions in kKeys: inserting or moving a name there shifts the later values here and the case
// numbers in FloatParameter. Indices 1 to 46 are one unbroken run of floats. Emission rate (35)
// and particle lifespan (44) lie inside that run and are named because writing them takes a
// separate path.
enum Key : int {
    kAbsolutePosition = 0,
    kFirstFloat = 1,
    kEmissionRate = 35,
    kParticleLifespan = 44,
    kLastFloat = 46,
    kMaxParticles = 47,
    kStart = 48,
    kStop = 49,
    kPause = 50,
    kState = 51,
};

// Both accessors test the result for null before they use it.
EmitterObject* AsEmitter(MLuaProxyable& object) {
    return LuaProxyableAs<EmitterObject>(object);
}

// The function is not bound to an emitter, so the target is taken from the Lua stack on each call;
// without a valid target the call does nothing. Returning 0 tells Lua that there are no results.
// stop and pause follow the same pattern.
int start(lua_State* L) {
    if (EmitterObject* emitter = LuaMethodTarget<EmitterObject>(L)) {
        emitter->Start();
    }
    return 0;
}

int stop(lua_State* L) {
    if (EmitterObject* emitter = LuaMethodTarget<EmitterObject>(L)) {
        emitter->Stop();
    }
    return 0;
}

int pause(lua_State* L) {
    if (EmitterObject* emitter = LuaMethodTarget<EmitterObject>(L)) {
        emitter->Pause();
    }
    return 0;
}

// The float parameter of key index kFirstFloat .. kLastFloat.
float* FloatParameter(EmitterObject::Parameters& p, int index) {
    // Colour names are listed as red, green, blue, alpha, so subtracting the group's first index
    // gives the array element: startColorBlue is key 5 and reaches fStartColor[5 - 3], element 2.
    // The pointer refers into p and serves reads and writes alike. An index outside 1 to 46 gives
    // null, and the callers dereference without a test, so they must check the range first.
    switch (index) {
    case 1: return &p.fGravityX;
    case 2: return &p.fGravityY;
    case 3: case 4: case 5: case 6: return &p.fStartColor[index - 3];
    case 7: case 8: case 9: case 10: return &p.fStartColorVariance[index - 7];
    case 11: case 12: case 13: case 14: return &p.fFinishColor[index - 11];
    case 15: case 16: case 17: case 18: return &p.fFinishColorVariance[index - 15];
    case 19: return &p.fStartParticleSize;
    case 20: return &p.fStartParticleSizeVariance;
    case 21: return &p.fFinishParticleSize;
    case 22: return &p.fFinishParticleSizeVariance;
    case 23: return &p.fMaxRadius;
    case 24: return &p.fMaxRadiusVariance;
    case 25: return &p.fMinRadius;
    case 26: return &p.fMinRadiusVariance;
    case 27: return &p.fRotatePerSecond;
    case 28: return &p.fRotatePerSecondVariance;
    case 29: return &p.fRotationStart;
    case 30: return &p.fRotationStartVariance;
    case 31: return &p.fRotationEnd;
    case 32: return &p.fRotationEndVariance;
    case 33: return &p.fSpeed;
    case 34: return &p.fSpeedVariance;
    case 35: return &p.fEmissionRate;
    case 36: return &p.fRadialAcceleration;
    case 37: return &p.fRadialAccelVariance;
    case 38: return &p.fTangentialAcceleration;
    case 39: return &p.fTangentialAccelVariance;
    case 40: return &p.fSourcePositionVarianceX;
    case 41: return &p.fSourcePositionVarianceY;
    case 42: return &p.fAngle;
    case 43: return &p.fAngleVariance;
    case 44: return &p.fParticleLifespan;
    case 45: return &p.fParticleLifespanVariance;
    case 46: return &p.fDuration;
    default: return nullptr;
    }
}

} // namespace

const char* const LuaEmitterObjectProxyVTable::kKeys[] = {
    "absolutePosition",
    "gravityx",
    "gravityy",
    "startColorRed",
    "startColorGreen",
    "startColorBlue",
    "startColorAlpha",
    "startColorVarianceRed",
    "startColorVarianceGreen",
    "startColorVarianceBlue",
    "startColorVarianceAlpha",
    "finishColorRed",
    "finishColorGreen",
    "finishColorBlue",
    "finishColorAlpha",
    "finishColorVarianceRed",
    "finishColorVarianceGreen",
    "finishColorVarianceBlue",
    "finishColorVarianceAlpha",
    "startParticleSize",
    "startParticleSizeVariance",
    "finishParticleSize",
    "finishParticleSizeVariance",
    "maxRadius",
    "maxRadiusVariance",
    "minRadius",
    "minRadiusVariance",
    "rotatePerSecond",
    "rotatePerSecondVariance",
    "rotationStart",
    "rotationStartVariance",
    "rotationEnd",
    "rotationEndVariance",
    "speed",
    "speedVariance",
    "emissionRateInParticlesPerSeconds",
    "radialAcceleration",
    "radialAccelVariance",
    "tangentialAcceleration",
    "tangentialAccelVariance",
    "sourcePositionVariancex",
    "sourcePositionVariancey",
    "angle",
    "angleVariance",
    "particleLifespan",
    "particleLifespanVariance",
    "duration",
    "maxParticles",
    "start",
    "stop",
    "pause",
    "state",
};
const int LuaEmitterObjectProxyVTable::kKeyCount = 52;

// Compares the list with a literal, not with kKeyCount, so a new name means changing both numbers.
// A wrong length is caught here, but two swapped names are not.
static_assert(sizeof(LuaEmitterObjectProxyVTable::kKeys) / sizeof(const char*) == 52);

// Built on the first call and shared from then on; C++ makes the initialisation of a local static
// thread-safe.
const LuaEmitterObjectProxyVTable& LuaEmitterObjectProxyVTable::Constant() {
    static const LuaEmitterObjectProxyVTable table;
    return table;
}

// Returns the number of values pushed on the Lua stack, which is 1 for the keys in the list.
int LuaEmitterObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    EmitterObject* emitter = AsEmitter(proxyable);
    if (!key || !emitter) {
        return Parent().ValueForKey(L, proxyable, key);
    }
    // Static, so the pointer outlives the call and serves all emitters; SetValueForKey keeps a
    // separate one.
    static PropertyKeyHash* sHash = nullptr;
    const int index = Lookup(L, sHash, kKeys, kKeyCount, key);
    // The range test is what makes the dereference valid: the switch in FloatParameter covers this
    // range without a gap.
    if (index >= kFirstFloat && index <= kLastFloat) {
        lua_pushnumber(L, *FloatParameter(emitter->GetParameters(), index));
        return 1;
    }
    switch (index) {
    case kAbsolutePosition:
        // A group that stopped being an ancestor is never reached.
        emitter->ValidatePositionMode();
        if (GroupObject* group = emitter->GetPositionGroup()) {
            LuaDisplayObjectProxyVTable::PushProxy(L, *group);
        } else {
            lua_pushboolean(L, 0);
        }
        return 1;
    case kMaxParticles:
        lua_pushinteger(L, emitter->GetParameters().fMaxParticles);
        return 1;
    case kStart:
        Lua::PushCachedFunction(L, start);
        return 1;
    case kStop:
        Lua::PushCachedFunction(L, stop);
        return 1;
    case kPause:
        Lua::PushCachedFunction(L, pause);
        return 1;
    case kState:
        lua_pushstring(L, emitter->GetStateName());
        return 1;
    default:
        break;
    }
    // This name is not in kKeys, so it is tested only once the lookup has found nothing.
    if (std::strcmp(key, "_properties") == 0) {
        return PushPropertiesWithParent(L, proxyable, kKeys, kKeyCount);
    }
    return Parent().ValueForKey(L, proxyable, key);
}

// Returns true when the key has been dealt with, even if the value was dropped; otherwise the
// parent table decides.
bool LuaEmitterObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                                 int valueIndex) const {
    EmitterObject* emitter = AsEmitter(proxyable);
    if (!key || !emitter) {
        return Parent().SetValueForKey(L, proxyable, key, valueIndex);
    }
    static PropertyKeyHash* sHash = nullptr;
    const int index = Lookup(L, sHash, kKeys, kKeyCount, key);
    if (index >= kFirstFloat && index <= kLastFloat) {
        // Not-a-number or out-of-range values would spread into every
        // particle's geometry: they read 0.
        float value = static_cast<float>(lua_tonumber(L, valueIndex));
        // Tested after narrowing to float, because a double such as 1e300 is finite but becomes
        // infinite as an IEEE float.
        if (!std::isfinite(value)) {
            value = 0.0f;
        }
        // These two go through the emitter's own setters; the other floats are written straight
        // into the parameters.
        if (index == kEmissionRate) {
            emitter->SetEmissionRate(value);
        } else if (index == kParticleLifespan) {
            emitter->SetParticleLifespan(value);
        } else {
            *FloatParameter(emitter->GetParameters(), index) = value;
        }
        return true;
    }
    switch (index) {
    case kAbsolutePosition: {
        // Proxies are tables, so other values skip the conversion. A null from either step leads
        // to the boolean branch below.
        DisplayObject* object = lua_istable(L, valueIndex) ? LuaDisplayObjectProxyVTable::ToDisplayObject(L, valueIndex)
                                                           : nullptr;
        GroupObject* group = object ? object->AsGroupObject() : nullptr;
        if (group) {
            // One integer carries either a mode constant or the address of a group. The mode is
            // stored first and validated afterwards, and a failed validation only logs a warning:
            // the assignment still counts as handled.
            emitter->SetPositionMode(reinterpret_cast<intptr_t>(group));
            if (!emitter->ValidatePositionMode()) {
                Vun_LogPrintf("WARNING: if '%s' of Emitter Object is set to group object, it has to be one of it's "
                              "parents\n",
                              key);
            }
        } else {
            // Lua truth applies: nil and false select relative, while anything else, including 0
            // or a table that is no group, selects absolute.
            emitter->SetPositionMode(lua_toboolean(L, valueIndex) ? EmitterObject::kAbsolute
                                                                  : EmitterObject::kRelative);
        }
        return true;
    }
    // Returning true keeps these names from reaching the parent table, so the assignment is
    // dropped without an error.
    case kMaxParticles:
    case kStart:
    case kStop:
    case kPause:
    case kState:
        return true; // read-only
    default:
        break;
    }
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

const LuaProxyVTable& EmitterObject::GetProxyVTable() const {
    return LuaEmitterObjectProxyVTable::Constant();
}

} // namespace Vun

using namespace Vun;

int Vun_LuaDisplayNewEmitter(lua_State* L) {
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Checked before the allocation, because a mismatch raises a Lua error that does not return
    // here and would leak the emitter.
    luaL_checktype(L, 1, LUA_TTABLE);
    EmitterObject* emitter = new EmitterObject(display.GetAllocator());
    if (!emitter->Initialize(L, display)) {
        // Must come before luaL_error, which leaves the function without returning.
        delete emitter;
        return luaL_error(L, "ERROR: invalid EmitterObject");
    }
    return LuaLibDisplay::AssignParentAndPushResult(L, display, emitter, nullptr);
}
