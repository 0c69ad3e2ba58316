/*
 * Gives scripts joint objects: New creates a Box2D joint from Lua arguments, and the metamethods
 * read, change and finalise it afterwards. The kind kept in the world's joint record picks the
 * property set, because one kit type can serve two kinds. Joint and wrapper point at each other,
 * and code that ends one side clears the other's pointer. Positions and lengths are pixels in Lua
 * and metres in the kit. Spring settings live in the record as frequency and damping ratio, and
 * SetSpring turns them into the kit's stiffness and damping.
 */
#include "Vun_PhysicsJoint.h"

#include "KestroLuaLog.h"
#include "Vun_DisplayObjectExtensions.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibPhysics.h"
#include "Vun_LuaUserdataWrapper.h"
#include "Vun_PhysicsGuard.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_Runtime.h"

#include <box2d/box2d.h>

#include <cfloat>
#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char PhysicsJoint::kMetatableName[] = "physics.joint";

namespace {

const char kNewJoint[] = "physics.newJoint()";

// Single precision, as scripts have always seen these angles.
const float kDegreesPerRadian = 180.0f / 3.1415927f;

// New treats kind 0 as no match, so an entry in the table needs a non-zero kind.
struct KindName {
    const char* name;
    int kind;
};

const KindName kKindNames[] = {
    {"pivot", PhysicsJoint::kPivot},   {"piston", PhysicsJoint::kPiston}, {"distance", PhysicsJoint::kDistance},
    {"pulley", PhysicsJoint::kPulley}, {"touch", PhysicsJoint::kTouch},   {"gear", PhysicsJoint::kGear},
    {"wheel", PhysicsJoint::kWheel},   {"weld", PhysicsJoint::kWeld},     {"friction", PhysicsJoint::kFriction},
    {"rope", PhysicsJoint::kRope},
};

// The joint of the object at index 1 (the argument error for anything but
// a joint object), null once the joint is gone.
b2Joint* CheckJoint(lua_State* L) {
    LuaUserdataWrapper* wrapper = LuaUserdataWrapper::ToWrapper(L, 1, PhysicsJoint::kMetatableName);
    return wrapper ? static_cast<b2Joint*>(wrapper->GetObject()) : nullptr;
}

// Lengths going out to Lua are multiplied by this and lengths coming in are divided. At 30 pixels
// per metre, a kit length of 2 m is 60 to a script, and 90 from a script is 3 m.
float Scale(lua_State* L) {
    return LuaLibPhysics::GetPhysicsWorld(L).GetPixelsPerMeter();
}

// The kit's inverse time step for reaction forces and motor outputs.
float FrameRate(lua_State* L) {
    // The kit keeps impulses, and a force is an impulse times the inverse time step: 0.5 at 60
    // frames per second reads as 30.
    return static_cast<float>(LuaContext::GetRuntime(L)->GetFPS());
}

// Returns 2, the result count that a Lua C function hands back for its two pushed values.
int PushPixels(lua_State* L, const b2Vec2& v, float scale) {
    lua_pushnumber(L, v.x * scale);
    lua_pushnumber(L, v.y * scale);
    return 2;
}

// Numeric strings pass, as lua_isnumber accepts them. The finite test comes after the narrowing to
// float, since a float is what the kit receives. On a wrong type, value is left as it was.
bool ArgFinite(lua_State* L, int index, float& value) {
    if (!lua_isnumber(L, index)) {
        return false;
    }
    value = static_cast<float>(lua_tonumber(L, index));
    return PhysicsGuard::IsFinite(value);
}

// The numbers of arguments first..first+count-1, divided by scale; false
// (reported) when one is not a finite number.
bool ArgPoints(lua_State* L, int first, int count, float scale, float* out) {
    for (int i = 0; i < count; ++i) {
        // lua_tonumber gives 0 for a missing argument, so a coordinate left out counts as 0, and
        // what is refused is an infinity or NaN. With first 6 and count 2, arguments 6 and 7 are
        // read.
        const float value = static_cast<float>(lua_tonumber(L, first + i)) / scale;
        if (!PhysicsGuard::IsFinite(value)) {
            KestroLuaError(L, "%s argument %d must be a finite number", kNewJoint, first + i);
            return false;
        }
        out[i] = value;
    }
    return true;
}

void SetSpring(b2Joint& joint, int kind, float frequency, float ratio) {
    float stiffness = 0.0f;
    float damping = 0.0f;
    // Without a positive frequency both values stay 0, which the kit takes as no spring.
    if (frequency > 0.0f) {
        // A weld's spring resists turning, so it is tuned by the bodies' rotational inertia; the
        // other kinds pull along a line and use the masses. Either way the result reflects the
        // bodies as they are now and is not refreshed when their mass changes later.
        if (kind == PhysicsJoint::kWeld) {
            b2AngularStiffness(stiffness, damping, frequency, ratio, joint.GetBodyA(), joint.GetBodyB());
        } else {
            b2LinearStiffness(stiffness, damping, frequency, ratio, joint.GetBodyA(), joint.GetBodyB());
        }
    }
    switch (kind) {
    case PhysicsJoint::kDistance: {
        // The kit's distance joint is rigid only while its length range is
        // closed; a spring needs the range open.
        auto& distance = static_cast<b2DistanceJoint&>(joint);
        const float length = distance.GetLength();
        if (frequency > 0.0f) {
            distance.SetMinLength(b2_linearSlop);
            distance.SetMaxLength(FLT_MAX);
        } else {
            // The upper end is opened first because the kit clamps a new minimum to the current
            // maximum. Closing both ends on the length then makes the joint rigid.
            distance.SetMaxLength(FLT_MAX);
            distance.SetMinLength(length);
            distance.SetMaxLength(length);
        }
        distance.SetStiffness(stiffness);
        distance.SetDamping(damping);
        break;
    }
    case PhysicsJoint::kWeld:
        static_cast<b2WeldJoint&>(joint).SetStiffness(stiffness);
        static_cast<b2WeldJoint&>(joint).SetDamping(damping);
        break;
    case PhysicsJoint::kWheel:
        static_cast<b2WheelJoint&>(joint).SetStiffness(stiffness);
        static_cast<b2WheelJoint&>(joint).SetDamping(damping);
        break;
    case PhysicsJoint::kTouch:
        static_cast<b2MouseJoint&>(joint).SetStiffness(stiffness);
        static_cast<b2MouseJoint&>(joint).SetDamping(damping);
        break;
    default:
        break;
    }
}

// Pushes the Lua object of a joint, or nothing when it has none.
int PushJointObject(lua_State* L, b2Joint* joint) {
    // A null pointer, the empty marker of a removed joint and a wrapper that cannot be pushed are
    // treated alike, as no object.
    const uintptr_t pointer = joint ? joint->GetUserData().pointer : 0;
    auto* wrapper = reinterpret_cast<LuaUserdataWrapper*>(pointer);
    if (!wrapper || wrapper == &LuaUserdataWrapper::GetEmpty() || !wrapper->Push()) {
        return 0;
    }
    // Push may succeed and still leave nil on the stack; it is popped so that this case ends like
    // the others, with nothing pushed.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    return 1;
}

// ---- methods ---------------------------------------------------------

int getAnchorA(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    return joint ? PushPixels(L, joint->GetAnchorA(), Scale(L)) : 0;
}

int getAnchorB(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    return joint ? PushPixels(L, joint->GetAnchorB(), Scale(L)) : 0;
}

// The joint's local anchor on its first or second body, or nothing for a
// kind of joint that has none.
int PushLocalAnchor(lua_State* L, bool second) {
    b2Joint* joint = CheckJoint(L);
    b2Vec2 a, b;
    // The kind decides which class the joint is cast to when its anchors are read; pulley, touch
    // and gear joints come back false and give the script no values.
    if (!joint ||
        !PhysicsJoint::GetLocalAnchors(*joint, PhysicsJoint::KindOf(LuaLibPhysics::GetPhysicsWorld(L), *joint), a, b)) {
        return 0;
    }
    return PushPixels(L, second ? b : a, Scale(L));
}

int getLocalAnchorA(lua_State* L) {
    return PushLocalAnchor(L, false);
}

int getLocalAnchorB(lua_State* L) {
    return PushLocalAnchor(L, true);
}

int getLocalAxisA(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    if (!joint) {
        return 0;
    }
    if (joint->GetType() == e_prismaticJoint) {
        return PushPixels(L, static_cast<b2PrismaticJoint*>(joint)->GetLocalAxisA(), Scale(L));
    }
    if (joint->GetType() == e_wheelJoint) {
        return PushPixels(L, static_cast<b2WheelJoint*>(joint)->GetLocalAxisA(), Scale(L));
    }
    return 0;
}

int getReactionForce(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    if (!joint) {
        return 0;
    }
    const b2Vec2 force = joint->GetReactionForce(FrameRate(L));
    // Left in the kit's force units: unlike positions, forces are not scaled to pixels.
    lua_pushnumber(L, force.x);
    lua_pushnumber(L, force.y);
    return 2;
}

int removeSelf(lua_State* L) {
    LuaUserdataWrapper* wrapper = LuaUserdataWrapper::ToWrapper(L, 1, PhysicsJoint::kMetatableName);
    auto* joint = static_cast<b2Joint*>(wrapper->GetObject());
    if (joint) {
        // Destroyed by the next step: the world may be locked now.
        joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(&LuaUserdataWrapper::GetEmpty());
        // From here CheckJoint gives null for this object, so its methods and properties do
        // nothing, and Collect leaves the empty marker in the joint alone.
        wrapper->SetObject(nullptr);
    }
    return 0;
}

int setRotationLimits(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    float lower, upper;
    // Both limits have to be finite numbers, or neither is applied.
    if (!joint || joint->GetType() != e_revoluteJoint || !ArgFinite(L, 2, lower) || !ArgFinite(L, 3, upper)) {
        return 0;
    }
    // Degrees become radians: 90 / 57.29578 is about 1.5708. Setting limits does not switch them
    // on; that is what isLimitEnabled is for.
    lower /= kDegreesPerRadian;
    upper /= kDegreesPerRadian;
    // The kit refuses a lower limit above the upper one.
    static_cast<b2RevoluteJoint*>(joint)->SetLimits(b2Min(lower, upper), b2Max(lower, upper));
    return 0;
}

int getRotationLimits(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    if (!joint || joint->GetType() != e_revoluteJoint) {
        return 0;
    }
    auto* pivot = static_cast<b2RevoluteJoint*>(joint);
    lua_pushnumber(L, pivot->GetLowerLimit() * kDegreesPerRadian);
    lua_pushnumber(L, pivot->GetUpperLimit() * kDegreesPerRadian);
    return 2;
}

int setLimits(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    float a, b;
    if (!joint || joint->GetType() != e_prismaticJoint || !ArgFinite(L, 2, a) || !ArgFinite(L, 3, b)) {
        return 0;
    }
    const float scale = Scale(L);
    // Ordered like the rotation limits, so a script may give them either way round: 60 and -30 at
    // 30 pixels per metre give -1 and 2.
    static_cast<b2PrismaticJoint*>(joint)->SetLimits(b2Min(a, b) / scale, b2Max(a, b) / scale);
    return 0;
}

int getLimits(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    if (!joint || joint->GetType() != e_prismaticJoint) {
        return 0;
    }
    auto* piston = static_cast<b2PrismaticJoint*>(joint);
    const float scale = Scale(L);
    lua_pushnumber(L, piston->GetLowerLimit() * scale);
    lua_pushnumber(L, piston->GetUpperLimit() * scale);
    return 2;
}

// Takes the getter as a member pointer, so both ground anchors share one type check and one
// conversion to pixels.
int PushGroundAnchor(lua_State* L, b2Vec2 (b2PulleyJoint::*anchor)() const) {
    b2Joint* joint = CheckJoint(L);
    if (!joint || joint->GetType() != e_pulleyJoint) {
        return 0;
    }
    return PushPixels(L, (static_cast<b2PulleyJoint*>(joint)->*anchor)(), Scale(L));
}

int getGroundAnchorA(lua_State* L) {
    return PushGroundAnchor(L, &b2PulleyJoint::GetGroundAnchorA);
}

int getGroundAnchorB(lua_State* L) {
    return PushGroundAnchor(L, &b2PulleyJoint::GetGroundAnchorB);
}

int setTarget(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    float x, y;
    if (!joint || joint->GetType() != e_mouseJoint || !ArgFinite(L, 2, x) || !ArgFinite(L, 3, y)) {
        return 0;
    }
    const float scale = Scale(L);
    // The target is a position in pixels, turned into the world point in metres towards which the
    // joint pulls its body.
    static_cast<b2MouseJoint*>(joint)->SetTarget(b2Vec2(x / scale, y / scale));
    return 0;
}

int getTarget(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    if (!joint || joint->GetType() != e_mouseJoint) {
        return 0;
    }
    return PushPixels(L, static_cast<b2MouseJoint*>(joint)->GetTarget(), Scale(L));
}

// ---- properties ------------------------------------------------------

bool Is(const char* key, const char* name) {
    return std::strcmp(key, name) == 0;
}

int PushFunction(lua_State* L, lua_CFunction function) {
    lua_pushcfunction(L, function);
    return 1;
}

int PushNumber(lua_State* L, float value) {
    lua_pushnumber(L, value);
    return 1;
}

int PushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

// The motor of a pivot, piston or wheel joint: switched by isMotorEnabled,
// its speed (in the kit's units) and the most it may exert under
// strengthKey (a torque or a force).
template <typename Joint>
void SetMotor(Joint& joint, const char* key, bool isBoolean, bool on, bool isNumber, float speed, float strength,
              const char* strengthKey, void (Joint::*setMaxStrength)(float)) {
    // The type of the assigned value is part of the match: a number given to isMotorEnabled, or a
    // boolean given to motorSpeed, changes nothing. The caller has already converted the speed;
    // the strength goes in unscaled.
    if (isBoolean && Is(key, "isMotorEnabled")) {
        joint.EnableMotor(on);
    } else if (isNumber && Is(key, "motorSpeed")) {
        joint.SetMotorSpeed(speed);
    } else if (isNumber && Is(key, strengthKey)) {
        (joint.*setMaxStrength)(strength);
    }
}

int IndexPivot(lua_State* L, b2RevoluteJoint& joint, const char* key) {
    if (Is(key, "isMotorEnabled")) {
        return PushBoolean(L, joint.IsMotorEnabled());
    } else if (Is(key, "motorSpeed")) {
        // Pivot speeds and angles are radians in the kit and degrees in Lua, so a speed of 1 reads
        // as about 57.3. Torques are not converted.
        return PushNumber(L, joint.GetMotorSpeed() * kDegreesPerRadian);
    } else if (Is(key, "motorTorque")) {
        // This is the torque the motor applied over the last step, whereas maxMotorTorque is the
        // cap it has to stay under.
        return PushNumber(L, joint.GetMotorTorque(FrameRate(L)));
    } else if (Is(key, "maxMotorTorque")) {
        return PushNumber(L, joint.GetMaxMotorTorque());
    } else if (Is(key, "referenceAngle")) {
        return PushNumber(L, joint.GetReferenceAngle() * kDegreesPerRadian);
    } else if (Is(key, "jointAngle")) {
        return PushNumber(L, joint.GetJointAngle() * kDegreesPerRadian);
    } else if (Is(key, "jointSpeed")) {
        return PushNumber(L, joint.GetJointSpeed() * kDegreesPerRadian);
    } else if (Is(key, "isLimitEnabled")) {
        return PushBoolean(L, joint.IsLimitEnabled());
    } else if (Is(key, "setRotationLimits")) {
        return PushFunction(L, setRotationLimits);
    } else if (Is(key, "getRotationLimits")) {
        return PushFunction(L, getRotationLimits);
    }
    return 0;
}

// Motion here is along an axis, so speeds and translation are scaled to pixels and the motor is
// measured as a force. The reference angle is still an angle, read in degrees.
int IndexPiston(lua_State* L, b2PrismaticJoint& joint, const char* key, float scale) {
    if (Is(key, "isMotorEnabled")) {
        return PushBoolean(L, joint.IsMotorEnabled());
    } else if (Is(key, "motorSpeed")) {
        return PushNumber(L, joint.GetMotorSpeed() * scale);
    } else if (Is(key, "motorForce")) {
        return PushNumber(L, joint.GetMotorForce(FrameRate(L)));
    } else if (Is(key, "maxMotorForce")) {
        return PushNumber(L, joint.GetMaxMotorForce());
    } else if (Is(key, "getLocalAxisA")) {
        // Methods are handed out as plain functions. The script calls them with the joint as first
        // argument, and they check the object and its joint type again, since a script can keep
        // the function and pass it another joint.
        return PushFunction(L, getLocalAxisA);
    } else if (Is(key, "referenceAngle")) {
        return PushNumber(L, joint.GetReferenceAngle() * kDegreesPerRadian);
    } else if (Is(key, "jointTranslation")) {
        return PushNumber(L, joint.GetJointTranslation() * scale);
    } else if (Is(key, "jointSpeed")) {
        return PushNumber(L, joint.GetJointSpeed() * scale);
    } else if (Is(key, "isLimitEnabled")) {
        return PushBoolean(L, joint.IsLimitEnabled());
    } else if (Is(key, "setLimits")) {
        return PushFunction(L, setLimits);
    } else if (Is(key, "getLimits")) {
        return PushFunction(L, getLimits);
    }
    // No result is pushed, so a script reads nil for an unknown key.
    return 0;
}

int IndexKind(lua_State* L, b2Joint& joint, int kind, const PhysicsWorld::JointRecord* record, const char* key) {
    const float scale = Scale(L);
    // The kit keeps stiffness and damping, not the figures they came from, so frequency and ratio
    // are read back from the record. Without a record both read as 0.
    const float frequency = record ? record->frequency : 0.0f;
    const float ratio = record ? record->dampingRatio : 0.0f;
    switch (kind) {
    case PhysicsJoint::kPivot:
        return IndexPivot(L, static_cast<b2RevoluteJoint&>(joint), key);
    case PhysicsJoint::kPiston:
        return IndexPiston(L, static_cast<b2PrismaticJoint&>(joint), key, scale);
    case PhysicsJoint::kDistance:
        if (Is(key, "length")) {
            return PushNumber(L, static_cast<b2DistanceJoint&>(joint).GetLength() * scale);
        } else if (Is(key, "frequency")) {
            return PushNumber(L, frequency);
        } else if (Is(key, "dampingRatio")) {
            return PushNumber(L, ratio);
        }
        return 0;
    case PhysicsJoint::kPulley: {
        auto& pulley = static_cast<b2PulleyJoint&>(joint);
        if (Is(key, "getGroundAnchorA")) {
            return PushFunction(L, getGroundAnchorA);
        } else if (Is(key, "getGroundAnchorB")) {
            return PushFunction(L, getGroundAnchorB);
        } else if (Is(key, "length1")) {
            // The current lengths of the two rope sections, which change as the bodies move,
            // rather than the lengths at creation.
            return PushNumber(L, pulley.GetCurrentLengthA() * scale);
        } else if (Is(key, "length2")) {
            return PushNumber(L, pulley.GetCurrentLengthB() * scale);
        } else if (Is(key, "ratio")) {
            return PushNumber(L, pulley.GetRatio());
        }
        return 0;
    }
    case PhysicsJoint::kTouch:
        if (Is(key, "maxForce")) {
            return PushNumber(L, static_cast<b2MouseJoint&>(joint).GetMaxForce());
        } else if (Is(key, "frequency")) {
            return PushNumber(L, frequency);
        } else if (Is(key, "dampingRatio")) {
            return PushNumber(L, ratio);
        } else if (Is(key, "setTarget")) {
            return PushFunction(L, setTarget);
        } else if (Is(key, "getTarget")) {
            return PushFunction(L, getTarget);
        }
        return 0;
    case PhysicsJoint::kGear: {
        auto& gear = static_cast<b2GearJoint&>(joint);
        if (Is(key, "ratio")) {
            return PushNumber(L, gear.GetRatio());
        } else if (Is(key, "joint1")) {
            // Goes through the joint's user data back to its Lua object; a joint removed by a
            // script, or one whose object has been collected, gives nil.
            return PushJointObject(L, gear.GetJoint1());
        } else if (Is(key, "joint2")) {
            return PushJointObject(L, gear.GetJoint2());
        }
        return 0;
    }
    case PhysicsJoint::kWheel: {
        auto& wheel = static_cast<b2WheelJoint&>(joint);
        if (Is(key, "isMotorEnabled")) {
            return PushBoolean(L, wheel.IsMotorEnabled());
        } else if (Is(key, "motorSpeed")) {
            return PushNumber(L, wheel.GetMotorSpeed() * scale);
        } else if (Is(key, "motorTorque") || Is(key, "maxMotorTorque")) {
            return PushNumber(L, wheel.GetMaxMotorTorque());
        } else if (Is(key, "getLocalAxisA")) {
            return PushFunction(L, getLocalAxisA);
        } else if (Is(key, "jointTranslation")) {
            return PushNumber(L, wheel.GetJointTranslation() * scale);
        } else if (Is(key, "jointSpeed")) {
            return PushNumber(L, wheel.GetJointAngularSpeed() * scale);
        } else if (Is(key, "springFrequency")) {
            return PushNumber(L, frequency);
        } else if (Is(key, "springDampingRatio")) {
            return PushNumber(L, ratio);
        }
        return 0;
    }
    case PhysicsJoint::kWeld:
        if (Is(key, "referenceAngle")) {
            return PushNumber(L, static_cast<b2WeldJoint&>(joint).GetReferenceAngle() * kDegreesPerRadian);
        } else if (Is(key, "frequency")) {
            return PushNumber(L, frequency);
        } else if (Is(key, "dampingRatio")) {
            return PushNumber(L, ratio);
        }
        return 0;
    case PhysicsJoint::kFriction:
        if (Is(key, "maxForce")) {
            return PushNumber(L, static_cast<b2FrictionJoint&>(joint).GetMaxForce());
        } else if (Is(key, "maxTorque")) {
            return PushNumber(L, static_cast<b2FrictionJoint&>(joint).GetMaxTorque());
        }
        return 0;
    case PhysicsJoint::kRope: {
        auto& rope = static_cast<b2DistanceJoint&>(joint);
        if (Is(key, "maxLength")) {
            return PushNumber(L, rope.GetMaxLength() * scale);
        } else if (Is(key, "limitState")) {
            // A taut rope sits within the kit's slop of its length.
            const bool taut = rope.GetCurrentLength() > rope.GetMaxLength() - b2_linearSlop;
            // With a slop of 0.005 m and a maximum of 2 m, a rope at 1.997 m reads as upper and
            // one at 1.9 m as inactive.
            lua_pushstring(L, taut ? "upper" : "inactive");
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

int Index(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    const char* key = luaL_checkstring(L, 2);
    if (!joint) {
        return 0;
    }
    PhysicsWorld& world = LuaLibPhysics::GetPhysicsWorld(L);
    // The kit's type is not enough here, as a rope and a distance joint are both b2DistanceJoint
    // yet offer different keys.
    const int kind = PhysicsJoint::KindOf(world, *joint);
    // Filled but not used further: the lookups below just ask whether this kind has local anchors,
    // so on a pulley, touch or gear joint the two local anchor methods read as nil.
    b2Vec2 a, b;
    if (Is(key, "getAnchorA")) {
        return PushFunction(L, getAnchorA);
    } else if (Is(key, "getAnchorB")) {
        return PushFunction(L, getAnchorB);
    } else if (Is(key, "getReactionForce")) {
        return PushFunction(L, getReactionForce);
    } else if (Is(key, "reactionTorque")) {
        return PushNumber(L, joint->GetReactionTorque(FrameRate(L)));
    } else if (Is(key, "removeSelf")) {
        return PushFunction(L, removeSelf);
    } else if (Is(key, "isActive")) {
        return PushBoolean(L, joint->IsEnabled());
    } else if (Is(key, "isCollideConnected")) {
        return PushBoolean(L, joint->GetCollideConnected());
    } else if (Is(key, "getLocalAnchorA") && PhysicsJoint::GetLocalAnchors(*joint, kind, a, b)) {
        return PushFunction(L, getLocalAnchorA);
    } else if (Is(key, "getLocalAnchorB") && PhysicsJoint::GetLocalAnchors(*joint, kind, a, b)) {
        return PushFunction(L, getLocalAnchorB);
    }
    return IndexKind(L, *joint, kind, world.FindJointRecord(*joint), key);
}

int NewIndex(lua_State* L) {
    b2Joint* joint = CheckJoint(L);
    const char* key = luaL_checkstring(L, 2);
    if (!joint) {
        return 0;
    }
    PhysicsWorld& world = LuaLibPhysics::GetPhysicsWorld(L);
    const int kind = PhysicsJoint::KindOf(world, *joint);
    const float scale = world.GetPixelsPerMeter();
    // The value is read both ways up front. The cases below pick the reading that fits the key,
    // and an assignment of the wrong type is ignored without an error.
    const bool isBoolean = lua_isboolean(L, 3);
    const bool on = lua_toboolean(L, 3) != 0;
    float value = 0.0f;
    // Non-finite numbers are ignored like other values of the wrong type:
    // the kit asserts on several of them.
    const bool isNumber = ArgFinite(L, 3, value);

    switch (kind) {
    case PhysicsJoint::kPivot: {
        auto& pivot = static_cast<b2RevoluteJoint&>(*joint);
        if (isBoolean && Is(key, "isLimitEnabled")) {
            pivot.EnableLimit(on);
        } else {
            // A speed of 360 degrees per second becomes about 6.283 radians per second; the torque
            // passes through unchanged.
            SetMotor(pivot, key, isBoolean, on, isNumber, value / kDegreesPerRadian, value, "maxMotorTorque",
                     &b2RevoluteJoint::SetMaxMotorTorque);
        }
        break;
    }
    case PhysicsJoint::kPiston: {
        auto& piston = static_cast<b2PrismaticJoint&>(*joint);
        if (isBoolean && Is(key, "isLimitEnabled")) {
            piston.EnableLimit(on);
        } else {
            SetMotor(piston, key, isBoolean, on, isNumber, value / scale, value, "maxMotorForce",
                     &b2PrismaticJoint::SetMaxMotorForce);
        }
        break;
    }
    case PhysicsJoint::kWheel:
        // The speed is divided by the scale here and multiplied by it in IndexKind, so a script
        // reads back the number it wrote.
        SetMotor(static_cast<b2WheelJoint&>(*joint), key, isBoolean, on, isNumber, value / scale, value,
                 "maxMotorTorque", &b2WheelJoint::SetMaxMotorTorque);
        break;
    case PhysicsJoint::kDistance:
        if (isNumber && Is(key, "length")) {
            auto& distance = static_cast<b2DistanceJoint&>(*joint);
            distance.SetLength(value / scale);
            const PhysicsWorld::JointRecord* record = world.FindJointRecord(*joint);
            // With a positive frequency the length range is already open and the new rest length
            // is enough. A rigid joint is held by its range, which has to be closed again on the
            // new length.
            if (!record || record->frequency <= 0.0f) {
                // The upper end goes first again: from 1 m to 3 m, a minimum set first would be
                // clamped to the old maximum of 1 and stay there. The length is read back because
                // the kit raises very small ones to its slop.
                distance.SetMaxLength(FLT_MAX);
                distance.SetMinLength(distance.GetLength());
                distance.SetMaxLength(distance.GetLength());
            }
        }
        break;
    case PhysicsJoint::kTouch:
        // A negative force is ignored, like the friction limits below.
        if (isNumber && Is(key, "maxForce") && value >= 0.0f) {
            static_cast<b2MouseJoint&>(*joint).SetMaxForce(value);
        }
        break;
    case PhysicsJoint::kGear:
        if (isNumber && Is(key, "ratio")) {
            static_cast<b2GearJoint&>(*joint).SetRatio(value);
        }
        break;
    case PhysicsJoint::kFriction:
        // The kit asserts on negative forces.
        if (isNumber && value >= 0.0f && Is(key, "maxForce")) {
            static_cast<b2FrictionJoint&>(*joint).SetMaxForce(value);
        } else if (isNumber && value >= 0.0f && Is(key, "maxTorque")) {
            static_cast<b2FrictionJoint&>(*joint).SetMaxTorque(value);
        }
        break;
    case PhysicsJoint::kRope:
        if (isNumber && Is(key, "maxLength")) {
            auto& rope = static_cast<b2DistanceJoint&>(*joint);
            // Both values move together. The upper limit is what holds a rope; the lower one is
            // left as it was, so the rope can still go slack.
            rope.SetLength(value / scale);
            rope.SetMaxLength(value / scale);
        }
        break;
    default:
        break;
    }

    // The springs: frequency and damping ratio as given, stiffness and
    // damping worked out from both whenever either changes.
    const bool hasSpring = kind == PhysicsJoint::kDistance || kind == PhysicsJoint::kWeld ||
                           kind == PhysicsJoint::kTouch || kind == PhysicsJoint::kWheel;
    // This runs after the switch, so a wheel's assignment passes through its motor keys first and
    // its spring keys here. A wheel has spring names of its own; the other three kinds share
    // theirs.
    if (hasSpring && isNumber) {
        const bool wheel = kind == PhysicsJoint::kWheel;
        const bool isFrequency = Is(key, wheel ? "springFrequency" : "frequency");
        const bool isRatio = Is(key, wheel ? "springDampingRatio" : "dampingRatio");
        PhysicsWorld::JointRecord* record = world.FindJointRecord(*joint);
        if (record && (isFrequency || isRatio)) {
            (isFrequency ? record->frequency : record->dampingRatio) = value;
            // A frequency of 0 or less turns the spring off, while the stored ratio stays and is
            // used again once a positive frequency is set.
            SetSpring(*joint, kind, record->frequency, record->dampingRatio);
        }
    }
    return 0;
}

// A script can reach the finaliser and call it by hand, with any value: only
// a box of this kind is emptied.
int Collect(lua_State* L) {
    auto** box = static_cast<LuaUserdataWrapper**>(Lua::TestUserdata(L, 1, PhysicsJoint::kMetatableName));
    if (!box || !*box) {
        return 0;
    }
    // The joint's user data has to be cleared before the wrapper is freed, because PushJointObject
    // and the destruction listener follow that pointer. A joint already removed by a script has no
    // object here and keeps its empty marker.
    if (auto* joint = static_cast<b2Joint*>((*box)->GetObject())) {
        // The joint stays in the world with no Lua object.
        joint->GetUserData().pointer = 0;
    }
    // Once freed, the box is emptied too, so a second finaliser call returns at the test above.
    delete *box;
    *box = nullptr;
    return 0;
}

// ---- creation --------------------------------------------------------

// The body of the display object at index, reported when it has none.
b2Body* ArgBody(lua_State* L, int index) {
    b2Body* body = DisplayObjectExtensions::ToBody(L, index);
    if (!body) {
        KestroLuaError(L, "physics.newJoint() requires argument %d to have a physics body attached to the display object",
                       index);
    }
    return body;
}

// Null means a joint object whose joint is gone; New then makes no gear.
b2Joint* ArgJoint(lua_State* L, int index) {
    LuaUserdataWrapper* wrapper = LuaUserdataWrapper::ToWrapper(L, index, PhysicsJoint::kMetatableName);
    return wrapper ? static_cast<b2Joint*>(wrapper->GetObject()) : nullptr;
}

template <typename Joint>
bool ReadLocalAnchors(const b2Joint& joint, b2Vec2& a, b2Vec2& b) {
    // The cast is unchecked, so the template type has to match the joint's real class.
    // GetLocalAnchors does that pairing by kind.
    a = static_cast<const Joint&>(joint).GetLocalAnchorA();
    b = static_cast<const Joint&>(joint).GetLocalAnchorB();
    return true;
}

// A joint made by its definition's own Initialize from the two bodies and
// the points (and values) that kind of joint takes in world units.
template <typename Def, typename... Args>
b2Joint* CreateInitialized(b2World& world, b2Body* bodyA, b2Body* bodyB, const Args&... args) {
    Def def;
    // Initialize works out local anchors and rest values from where the bodies stand now, so they
    // have to be in place before the joint is made.
    def.Initialize(bodyA, bodyB, args...);
    return world.CreateJoint(&def);
}

bool IsGearable(const b2Joint* joint) {
    return joint && (joint->GetType() == e_revoluteJoint || joint->GetType() == e_prismaticJoint);
}

} // namespace

int PhysicsJoint::KindOf(PhysicsWorld& world, const b2Joint& joint) {
    // The record comes first because the kit's type cannot tell a rope from a distance joint. A
    // joint with no record falls back to the kit's own type number.
    if (const PhysicsWorld::JointRecord* record = world.FindJointRecord(joint)) {
        return record->kind;
    }
    return joint.GetType();
}

// The outputs a and b are written just when the result is true. A rope shares the distance case
// because it is the same kit class, and kind has to be the joint's true kind for the cast to hold.
bool PhysicsJoint::GetLocalAnchors(const b2Joint& joint, int kind, b2Vec2& a, b2Vec2& b) {
    switch (kind) {
    case kPivot:
        return ReadLocalAnchors<b2RevoluteJoint>(joint, a, b);
    case kPiston:
        return ReadLocalAnchors<b2PrismaticJoint>(joint, a, b);
    case kDistance:
    case kRope:
        return ReadLocalAnchors<b2DistanceJoint>(joint, a, b);
    case kWheel:
        return ReadLocalAnchors<b2WheelJoint>(joint, a, b);
    case kWeld:
        return ReadLocalAnchors<b2WeldJoint>(joint, a, b);
    case kFriction:
        return ReadLocalAnchors<b2FrictionJoint>(joint, a, b);
    default:
        return false;
    }
}

void PhysicsJoint::Initialize(lua_State* L) {
    static const luaL_Reg kMethods[] = {
        {"__index", Index},
        {"__newindex", NewIndex},
        {"__gc", Collect},
        {nullptr, nullptr},
    };
    // The name registered here is the one the wrapper and finaliser checks look for on a userdata,
    // so a different name would make them turn joints away.
    Lua::InitializeMetatable(L, kMetatableName, kMethods);
}

int PhysicsJoint::New(lua_State* L) {
    // Both checks come before the arguments are read, since a joint cannot be added without a
    // world or while the world is locked.
    if (!LuaLibPhysics::CheckWorld(L, kNewJoint) || !LuaLibPhysics::CheckUnlocked(L, kNewJoint)) {
        return 0;
    }
    const char* name = luaL_checkstring(L, 1);
    int kind = 0;
    for (const KindName& entry : kKindNames) {
        if (std::strcmp(name, entry.name) == 0) {
            kind = entry.kind;
        }
    }
    if (kind == 0) {
        KestroLuaError(L, "physics.newJoint() unknown joint type '%s'", name);
        return 0;
    }

    PhysicsWorld& world = LuaLibPhysics::GetPhysicsWorld(L);
    b2World& kitWorld = *world.GetWorld();
    const float scale = world.GetPixelsPerMeter();
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    // A touch joint has one object, at argument 2, so its coordinates start at 3; the kit still
    // wants two bodies, and the ground body takes the other end. The other kinds have their
    // objects at 2 and 3 and the rest from 4 on.
    if (kind == kTouch) {
        if (!(bodyB = ArgBody(L, 2))) {
            return 0;
        }
        bodyA = world.GetGroundBody();
    } else {
        // Argument 3 is looked up first, so when both objects lack a body the error names argument
        // 3.
        if (!(bodyB = ArgBody(L, 3)) || !(bodyA = ArgBody(L, 2))) {
            return 0;
        }
        // The kit asserts that a joint's two bodies differ, so the same object given twice is
        // reported here instead.
        if (bodyA == bodyB) {
            KestroLuaError(L, "physics.newJoint() object1 and object2 cannot be the same object");
            return 0;
        }
    }

    PhysicsWorld::JointRecord record;
    record.kind = kind;
    // Large enough for the pulley, which reads the most values: 8.
    float v[9];
    b2Joint* joint = nullptr;
    switch (kind) {
    case kDistance:
        // Two points at arguments 4 to 7, one for either body: at 30 pixels per metre, 60 and 90
        // become (2, 3).
        if (!ArgPoints(L, 4, 4, scale, v)) {
            return 0;
        }
        joint = CreateInitialized<b2DistanceJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]), b2Vec2(v[2], v[3]));
        break;
    case kPivot:
        if (!ArgPoints(L, 4, 2, scale, v)) {
            return 0;
        }
        joint = CreateInitialized<b2RevoluteJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]));
        break;
    case kPiston: {
        // The anchor is scaled to metres; the axis is a direction and is read with a scale of 1.
        if (!ArgPoints(L, 4, 2, scale, v) || !ArgPoints(L, 6, 2, 1.0f, v + 2)) {
            return 0;
        }
        b2Vec2 axis(v[2], v[3]);
        // A unit axis keeps the joint's translation and speed in metres: (0, 10) becomes (0, 1).
        if (axis.Length() >= FLT_EPSILON) {
            axis.Normalize();
        }
        joint = CreateInitialized<b2PrismaticJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]), axis);
        break;
    }
    case kFriction:
        if (!ArgPoints(L, 4, 2, scale, v)) {
            return 0;
        }
        joint = CreateInitialized<b2FrictionJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]));
        break;
    case kWeld:
        if (!ArgPoints(L, 4, 2, scale, v)) {
            return 0;
        }
        joint = CreateInitialized<b2WeldJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]));
        break;
    case kWheel: {
        if (!ArgPoints(L, 4, 4, scale, v)) {
            return 0;
        }
        joint = CreateInitialized<b2WheelJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]), b2Vec2(v[2], v[3]));
        // A new wheel starts sprung. These figures go into the record, where a script can read
        // them back, and reach the joint through SetSpring below.
        record.frequency = 2.0f;
        record.dampingRatio = 0.7f;
        break;
    }
    case kPulley: {
        // Ground anchors are at arguments 4 to 7 and body anchors at 8 to 11, followed by an
        // optional ratio at 12 that defaults to 1.
        if (!ArgPoints(L, 4, 8, scale, v)) {
            return 0;
        }
        float ratio = 1.0f;
        if (lua_isnumber(L, 12)) {
            ratio = static_cast<float>(lua_tonumber(L, 12));
        }
        // The kit asserts on a ratio that is not above its epsilon.
        if (!PhysicsGuard::IsFinite(ratio) || !(ratio > b2_epsilon)) {
            KestroLuaError(L, "physics.newJoint() pulley ratio must be a number greater than 0");
            return 0;
        }
        joint = CreateInitialized<b2PulleyJointDef>(kitWorld, bodyA, bodyB, b2Vec2(v[0], v[1]), b2Vec2(v[2], v[3]),
                                                    b2Vec2(v[4], v[5]), b2Vec2(v[6], v[7]), ratio);
        break;
    }
    case kTouch: {
        if (!ArgPoints(L, 3, 2, scale, v)) {
            return 0;
        }
        b2MouseJointDef def;
        def.bodyA = bodyA;
        def.bodyB = bodyB;
        // The target is also where the joint takes hold of the body, worked out from the body's
        // present position.
        def.target.Set(v[0], v[1]);
        // The force limit follows the mass: a body of 2 kg gets 2000, so heavy bodies can be
        // dragged as readily as light ones.
        def.maxForce = 1000.0f * bodyB->GetMass();
        def.collideConnected = false;
        joint = kitWorld.CreateJoint(&def);
        // A sleeping body would not respond to the pull until something else woke it.
        bodyB->SetAwake(true);
        record.frequency = 5.0f;
        record.dampingRatio = 0.7f;
        break;
    }
    case kGear: {
        b2Joint* joint1 = ArgJoint(L, 4);
        b2Joint* joint2 = ArgJoint(L, 5);
        // A removed joint ends the call without a message; a live one of the wrong kind is
        // reported below.
        if (!joint1 || !joint2) {
            return 0;
        }
        // The kit gears only pivots and pistons, and aborts on anything else.
        if (!IsGearable(joint1) || !IsGearable(joint2)) {
            KestroLuaError(L, "physics.newJoint() gear joints require two pivot or piston joints");
            return 0;
        }
        float ratio = static_cast<float>(lua_tonumber(L, 6));
        if (!PhysicsGuard::IsFinite(ratio)) {
            KestroLuaError(L, "%s argument %d must be a finite number", kNewJoint, 6);
            return 0;
        }
        b2GearJointDef def;
        def.bodyA = bodyA;
        def.bodyB = bodyB;
        def.joint1 = joint1;
        def.joint2 = joint2;
        def.ratio = ratio;
        joint = kitWorld.CreateJoint(&def);
        break;
    }
    case kRope: {
        if (!ArgPoints(L, 4, 4, scale, v)) {
            return 0;
        }
        // The kit's rope: a distance joint free to shorten, never to stretch.
        const float length = b2Distance(bodyA->GetPosition(), bodyB->GetPosition());
        b2DistanceJointDef def;
        def.bodyA = bodyA;
        def.bodyB = bodyB;
        // Unlike the points of the other kinds, these are offsets in the body's own frame, so (0,
        // 0) ties the rope at the body's origin.
        def.localAnchorA.Set(v[0], v[1]);
        def.localAnchorB.Set(v[2], v[3]);
        // The length is the present distance between the two body origins, whatever the anchor
        // offsets are: (0, 0) and (3, 4) give 5 m.
        def.length = length;
        def.minLength = 0.0f;
        def.maxLength = length;
        def.collideConnected = false;
        joint = kitWorld.CreateJoint(&def);
        break;
    }
    default:
        return 0;
    }

    // The record is stored before the Lua object exists, as KindOf and the property reads depend
    // on it. Without it a rope would be taken for a distance joint.
    world.SetJointRecord(*joint, record);
    // The spring is applied after creation, since SetSpring works on a live joint and derives its
    // values from the two bodies.
    if (record.frequency > 0.0f) {
        SetSpring(*joint, kind, record.frequency, record.dampingRatio);
    }
    auto* wrapper =
        new LuaUserdataWrapper(LuaContext::GetRuntime(L)->VMContext()->GetStateHandle(), joint, kMetatableName);
    // Completes the two-way link: the wrapper holds the joint and the joint's user data holds the
    // wrapper. Collect, removeSelf and DetachLuaObject rely on both directions to tell the
    // surviving side that the other has gone.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(wrapper);
    // If the wrapper cannot be pushed the script gets nothing, but the joint and its record stay
    // in the world.
    if (!wrapper->Push()) {
        return 0;
    }
    return 1;
}

} // namespace Vun
