/*
 * Lets Lua scripts read, write and drive a particle emitter, and creates new ones. An index into
 * the key list selects the work in PushValue and SetValue. One unbroken run of indexes stands for
 * float parameters, which share a lookup that yields the address of the field; the remaining keys
 * have cases of their own. The start, stop and pause keys yield functions that find their emitter
 * again when the script calls them. Creation either hands over an initialized emitter or raises a
 * Lua error.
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
#include <iterator>

namespace Vun {

namespace {

// Positions in the key list, in its order. The float parameters run from
// kGravityX to kDuration.
enum Key : int {
    // A new key needs the same place here and in kGetterKeys. Float keys must stay between
    // kGravityX and kDuration, and each colour's four channels must stay together in the order
    // red, green, blue, alpha, because FloatParameter subtracts the red key to get the array slot.
    kAbsolutePosition, kGravityX, kGravityY, kStartColorRed, kStartColorGreen, kStartColorBlue,
    kStartColorAlpha, kStartColorVarianceRed, kStartColorVarianceGreen, kStartColorVarianceBlue,
    kStartColorVarianceAlpha, kFinishColorRed, kFinishColorGreen, kFinishColorBlue, kFinishColorAlpha,
    kFinishColorVarianceRed, kFinishColorVarianceGreen, kFinishColorVarianceBlue, kFinishColorVarianceAlpha,
    kStartParticleSize, kStartParticleSizeVariance, kFinishParticleSize, kFinishParticleSizeVariance,
    kMaxRadius, kMaxRadiusVariance, kMinRadius, kMinRadiusVariance, kRotatePerSecond,
    kRotatePerSecondVariance, kRotationStart, kRotationStartVariance, kRotationEnd, kRotationEndVariance,
    kSpeed, kSpeedVariance, kEmissionRate, kRadialAcceleration, kRadialAccelVariance,
    kTangentialAcceleration, kTangentialAccelVariance, kSourcePositionVarianceX, kSourcePositionVarianceY,
    kAngle, kAngleVariance, kParticleLifespan, kParticleLifespanVariance, kDuration, kMaxParticles, kStart,
    kStop, kPause, kState, kCount
};

// The emitter comes from the call's arguments; when none is found, the call does nothing and
// returns no values. The two functions below work the same way.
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

// The float parameter of a key from kGravityX to kDuration.
float* FloatParameter(EmitterObject::Parameters& p, int index) {
    switch (index) {
    case kGravityX: return &p.fGravityX;
    case kGravityY: return &p.fGravityY;
    case kStartColorRed: case kStartColorGreen: case kStartColorBlue: case kStartColorAlpha:
        // Blue is key 5 and red is key 3, so blue lands in slot 2.
        return &p.fStartColor[index - kStartColorRed];
    case kStartColorVarianceRed: case kStartColorVarianceGreen: case kStartColorVarianceBlue:
    case kStartColorVarianceAlpha:
        return &p.fStartColorVariance[index - kStartColorVarianceRed];
    case kFinishColorRed: case kFinishColorGreen: case kFinishColorBlue: case kFinishColorAlpha:
        return &p.fFinishColor[index - kFinishColorRed];
    case kFinishColorVarianceRed: case kFinishColorVarianceGreen: case kFinishColorVarianceBlue:
    case kFinishColorVarianceAlpha:
        return &p.fFinishColorVariance[index - kFinishColorVarianceRed];
    case kStartParticleSize: return &p.fStartParticleSize;
    case kStartParticleSizeVariance: return &p.fStartParticleSizeVariance;
    case kFinishParticleSize: return &p.fFinishParticleSize;
    case kFinishParticleSizeVariance: return &p.fFinishParticleSizeVariance;
    case kMaxRadius: return &p.fMaxRadius;
    case kMaxRadiusVariance: return &p.fMaxRadiusVariance;
    case kMinRadius: return &p.fMinRadius;
    case kMinRadiusVariance: return &p.fMinRadiusVariance;
    case kRotatePerSecond: return &p.fRotatePerSecond;
    case kRotatePerSecondVariance: return &p.fRotatePerSecondVariance;
    case kRotationStart: return &p.fRotationStart;
    case kRotationStartVariance: return &p.fRotationStartVariance;
    case kRotationEnd: return &p.fRotationEnd;
    case kRotationEndVariance: return &p.fRotationEndVariance;
    case kSpeed: return &p.fSpeed;
    case kSpeedVariance: return &p.fSpeedVariance;
    case kEmissionRate: return &p.fEmissionRate;
    case kRadialAcceleration: return &p.fRadialAcceleration;
    case kRadialAccelVariance: return &p.fRadialAccelVariance;
    case kTangentialAcceleration: return &p.fTangentialAcceleration;
    case kTangentialAccelVariance: return &p.fTangentialAccelVariance;
    case kSourcePositionVarianceX: return &p.fSourcePositionVarianceX;
    case kSourcePositionVarianceY: return &p.fSourcePositionVarianceY;
    case kAngle: return &p.fAngle;
    case kAngleVariance: return &p.fAngleVariance;
    case kParticleLifespan: return &p.fParticleLifespan;
    case kParticleLifespanVariance: return &p.fParticleLifespanVariance;
    case kDuration: return &p.fDuration;
    // Both callers dereference the result untested, so a key added to the float range without a
    // case here would make them follow a null pointer.
    default: return nullptr;
    }
}

} // namespace

// These spellings are what scripts use, and some differ from the enum names: kEmissionRate stands
// for "emissionRateInParticlesPerSeconds", and the gravity keys end in a small x or y.
const char* const LuaEmitterObjectProxyVTable::kGetterKeys[] = {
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
const int LuaEmitterObjectProxyVTable::kGetterKeyCount = kCount;
// The read-only keys are counted too, which is why SetValue has cases for them.
const int LuaEmitterObjectProxyVTable::kSetterKeyCount = kCount;

// Only the length is compared, 52 names against kCount; two swapped names would still compile and
// would exchange their properties.
static_assert(std::size(LuaEmitterObjectProxyVTable::kGetterKeys) == kCount);

int LuaEmitterObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable&, EmitterObject& emitter, int index) const {
    if (index >= kGravityX && index <= kDuration) {
        lua_pushnumber(L, *FloatParameter(emitter.GetParameters(), index));
        return 1;
    }
    switch (index) {
    case kAbsolutePosition:
        // A group that stopped being an ancestor is never reached.
        emitter.ValidatePositionMode();
        // Asked for only after the validation above, so a script gets a proxy of a current
        // ancestor, or false when there is no group.
        if (GroupObject* group = emitter.GetPositionGroup()) {
            LuaDisplayObjectProxyVTable::PushProxy(L, *group);
        } else {
            lua_pushboolean(L, 0);
        }
        return 1;
    case kMaxParticles:
        lua_pushinteger(L, emitter.GetParameters().fMaxParticles);
        return 1;
    case kStart:
        // Reading the key only yields the function; the emitter is untouched until the script
        // calls it.
        Lua::PushCachedFunction(L, start);
        return 1;
    case kStop:
        Lua::PushCachedFunction(L, stop);
        return 1;
    case kPause:
        Lua::PushCachedFunction(L, pause);
        return 1;
    case kState:
        lua_pushstring(L, emitter.GetStateName());
        return 1;
    default:
        return kNotPushed;
    }
}

bool LuaEmitterObjectProxyVTable::SetValue(lua_State* L, EmitterObject& emitter, int index, int valueIndex) const {
    if (index >= kGravityX && index <= kDuration) {
        // Not-a-number or out-of-range values would spread into every
        // particle's geometry: they read 0.
        float value = static_cast<float>(lua_tonumber(L, valueIndex));
        // lua_tonumber already gives 0 for nil or a table and converts a numeric string such as
        // "2.5", so this test is left with NaN and the infinities.
        if (!std::isfinite(value)) {
            value = 0.0f;
        }
        // These two are written through the emitter's setters, while the other floats go straight
        // into the parameter block. Reading makes no such difference.
        if (index == kEmissionRate) {
            emitter.SetEmissionRate(value);
        } else if (index == kParticleLifespan) {
            emitter.SetParticleLifespan(value);
        } else {
            *FloatParameter(emitter.GetParameters(), index) = value;
        }
        return true;
    }
    switch (index) {
    case kAbsolutePosition: {
        // Only a table can stand for a display object, so booleans, numbers and nil skip the
        // lookup and are judged by their truth value below.
        DisplayObject* object = lua_istable(L, valueIndex) ? LuaDisplayObjectProxyVTable::ToDisplayObject(L, valueIndex)
                                                           : nullptr;
        GroupObject* group = object ? object->AsGroupObject() : nullptr;
        if (group) {
            // The mode is a single integer that holds either one of the constants or the group's
            // address. It is a bare pointer once stored, hence the validation here and before a
            // read.
            emitter.SetPositionMode(reinterpret_cast<intptr_t>(group));
            // The check comes after the store because it examines the mode just set. A failure is
            // only logged, and the assignment still counts as handled.
            if (!emitter.ValidatePositionMode()) {
                Vun_LogPrintf(
                    "WARNING: if 'absolutePosition' of Emitter Object is set to group object, it has to be one of it's parents\n");
            }
        } else {
            // Reached by a display object that is not a group as well: its proxy is a table, which
            // Lua counts as true, so it selects kAbsolute. False and nil select kRelative.
            emitter.SetPositionMode(lua_toboolean(L, valueIndex) ? EmitterObject::kAbsolute
                                                                 : EmitterObject::kRelative);
        }
        return true;
    }
    // The write is dropped without an error, and true still reports the key as known; false is
    // left for an index that has no case here.
    case kMaxParticles:
    case kStart:
    case kStop:
    case kPause:
    case kState:
        return true; // read-only
    default:
        return false;
    }
}

// Overrides the base choice between the stage, group and plain display tables.
const LuaProxyVTable& EmitterObject::GetProxyVTable() const {
    return LuaEmitterObjectProxyVTable::Constant();
}

} // namespace Vun

using namespace Vun;

int Vun_LuaDisplayNewEmitter(lua_State* L) {
    // Must be registered as a closure whose first upvalue is the Display pointer, which is used
    // without a test.
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    // A wrong argument raises its error here, before the emitter is allocated, so nothing is left
    // behind.
    luaL_checktype(L, 1, LUA_TTABLE);
    EmitterObject* emitter = new EmitterObject(display.GetAllocator());
    if (!emitter->Initialize(L, display)) {
        // Nothing else owns the emitter yet, and luaL_error does not return, so the delete has to
        // come first.
        delete emitter;
        return luaL_error(L, "ERROR: invalid EmitterObject");
    }
    return LuaLibDisplay::AssignParentAndPushResult(L, display, emitter, nullptr);
}
