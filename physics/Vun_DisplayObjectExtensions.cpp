/*
 * Ties a display object to a Box2D body and exposes that body to Lua. ValueForKey reads properties
 * and hands out method functions, SetValueForKey writes properties, and the methods find the body
 * again through their first argument. Key strings become positions in the key lists, which the
 * enums name. Positions and linear velocities set by scripts are divided by the world's pixels per
 * metre, and angles are turned from degrees into radians. In the other direction, DidMoveOwner
 * carries a move of the object over to its body.
 */
#include "Vun_DisplayObjectExtensions.h"

#include "KestroLuaLog.h"
#include "Vun_DisplayObject.h"
#include "Vun_LuaLibPhysics.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_PhysicsGuard.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_PropertyKeyHash.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

constexpr double kDegreesPerRadian = 180.0 / M_PI;
constexpr double kRadiansPerDegree = M_PI / 180.0;

// Positions of kGetterKeys.
enum GetterKey {
    // These values are indexes into kGetterKeys, so an enumerator must stand at the same place as
    // its string. The setters have their own numbering: isSensor is 16 here and 9 there.
    kGetIsAwake,
    kGetIsBodyActive,
    kGetIsBullet,
    kGetIsSleepingAllowed,
    kGetIsFixedRotation,
    kGetAngularVelocity,
    kGetLinearDamping,
    kGetAngularDamping,
    kGetBodyType,
    kSetLinearVelocityMethod,
    kGetLinearVelocityMethod,
    kApplyForceMethod,
    kApplyTorqueMethod,
    kApplyLinearImpulseMethod,
    kApplyAngularImpulseMethod,
    kResetMassDataMethod,
    kGetIsSensor,
    kGetMass,
    kGetGravityScale,
    kGetMassWorldCenterMethod,
    kGetMassLocalCenterMethod,
    kGetWorldVectorMethod,
    kGetInertiaMethod,
    kGetLinearVelocityFromWorldPointMethod,
    kGetLinearVelocityFromLocalPointMethod,
    kGetterKeyTotal,
};

// Positions of kSetterKeys.
enum SetterKey {
    kSetIsAwake,
    kSetIsBodyActive,
    kSetIsBullet,
    kSetIsSleepingAllowed,
    kSetIsFixedRotation,
    kSetAngularVelocity,
    kSetLinearDamping,
    kSetAngularDamping,
    kSetBodyType,
    kSetIsSensor,
    kSetGravityScale,
    kSetterKeyTotal,
};

const char* BodyTypeName(b2BodyType type) {
    switch (type) {
        case b2_staticBody: return "static";
        case b2_kinematicBody: return "kinematic";
        default: return "dynamic";
    }
}

} // namespace

// The comparison is exact, and any name that is not recognised gives a dynamic body: "Static" with
// a capital is dynamic. The name must not be null.
b2BodyType DisplayObjectExtensions::BodyTypeForName(const char* name) {
    if (std::strcmp(name, "static") == 0) {
        return b2_staticBody;
    }
    if (std::strcmp(name, "kinematic") == 0) {
        return b2_kinematicBody;
    }
    return b2_dynamicBody;
}

namespace {

// The body of the method target (argument 1) with its scale; null when the
// object has none.
b2Body* MethodBody(lua_State* L, float& scale) {
    // ToBody writes the world only when it finds a body, so null here selects the default scale
    // and the caller never reads an unset one.
    PhysicsWorld* world = nullptr;
    b2Body* body = DisplayObjectExtensions::ToBody(L, 1, &world);
    scale = world ? world->GetPixelsPerMeter() : PhysicsWorld::kDefaultPixelsPerMeter;
    return body;
}

// Reads two neighbouring arguments as x and y. With a scale of 30, the arguments 60 and 90 become
// (2, 3) in metres. lua_tonumber gives 0 for a missing argument, so that coordinate is 0.
b2Vec2 ArgPoint(lua_State* L, int index, float scale) {
    return b2Vec2(static_cast<float>(lua_tonumber(L, index)) / scale,
                  static_cast<float>(lua_tonumber(L, index + 1)) / scale);
}

int PushVector(lua_State* L, const b2Vec2& v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    return 2;
}

int setLinearVelocity(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    // Box2D static bodies do not take a velocity, so the call ends without an effect for them.
    if (!body || body->GetType() == b2_staticBody) {
        return 0;
    }
    const b2Vec2 v = ArgPoint(L, 2, scale);
    if (!PhysicsGuard::IsFinite(v)) {
        return 0;
    }
    // A zero velocity leaves a sleeping body asleep; another value has to wake it, or it would not
    // move.
    if (v.x != 0.0f || v.y != 0.0f) {
        body->SetAwake(true);
    }
    body->SetLinearVelocity(v);
    return 0;
}

int getLinearVelocity(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    if (!body) {
        return 0;
    }
    // Undoes the division in setLinearVelocity: with a scale of 30, 60 is stored as 2 and read
    // back as 60.
    return PushVector(L, scale * body->GetLinearVelocity());
}

// A force or an impulse (x, y at 2 and 3) on a dynamic body at a point in
// content units (at 4 and 5); nothing unless every value is finite.
int ApplyAtPoint(lua_State* L, void (b2Body::*apply)(const b2Vec2&, const b2Vec2&, bool)) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    if (!body || body->GetType() != b2_dynamicBody) {
        return 0;
    }
    // The force or impulse goes to Box2D as given; only the point of application is converted to
    // metres.
    const b2Vec2 vector(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    const b2Vec2 point = ArgPoint(L, 4, scale);
    if (PhysicsGuard::IsFinite(vector) && PhysicsGuard::IsFinite(point)) {
        (body->*apply)(vector, point, true);
    }
    return 0;
}

int applyForce(lua_State* L) {
    // ApplyForce and ApplyLinearImpulse have the same signature, so a member pointer lets both
    // share the checks.
    return ApplyAtPoint(L, &b2Body::ApplyForce);
}

// applyAngularImpulse acts as a torque, as scripts have always seen it.
int applyTorque(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    if (!body || body->GetType() != b2_dynamicBody) {
        return 0;
    }
    // The torque is not scaled. A missing argument reads as 0, and the call below still wakes the
    // body.
    const float torque = static_cast<float>(lua_tonumber(L, 2));
    if (PhysicsGuard::IsFinite(torque)) {
        body->ApplyTorque(torque, true);
    }
    return 0;
}

int applyLinearImpulse(lua_State* L) {
    return ApplyAtPoint(L, &b2Body::ApplyLinearImpulse);
}

int resetMassData(lua_State* L) {
    float scale;
    // Without a body nothing happens and nothing is reported; only a failed mass computation is.
    if (b2Body* body = MethodBody(L, scale)) {
        if (!PhysicsGuard::ResetMassData(*body)) {
            KestroLuaError(L, "object:resetMassData() cannot compute a mass for this body's shapes");
        }
    }
    return 0;
}

int getMassWorldCenter(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    // An object without a body returns no values, which a script sees as nil.
    return body ? PushVector(L, scale * body->GetWorldCenter()) : 0;
}

int getMassLocalCenter(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    return body ? PushVector(L, scale * body->GetLocalCenter()) : 0;
}

// The result stays in metres.
int getWorldVector(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    // The argument is divided by the scale but the result is not multiplied by it: with a scale of
    // 30 and an unrotated body, (30, 0) gives (1, 0).
    return body ? PushVector(L, body->GetWorldVector(ArgPoint(L, 2, scale))) : 0;
}

int getInertia(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    if (!body) {
        return 0;
    }
    lua_pushnumber(L, body->GetInertia() * scale);
    return 1;
}

int getLinearVelocityFromWorldPoint(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    // The point is given in content units, while the velocity comes back in metres per second,
    // unlike that of getLinearVelocity.
    return body ? PushVector(L, body->GetLinearVelocityFromWorldPoint(ArgPoint(L, 2, scale))) : 0;
}

int getLinearVelocityFromLocalPoint(lua_State* L) {
    float scale;
    b2Body* body = MethodBody(L, scale);
    // Here the point is relative to the body's origin and turns with the body. The result is again
    // in metres per second.
    return body ? PushVector(L, body->GetLinearVelocityFromLocalPoint(ArgPoint(L, 2, scale))) : 0;
}

// Maps a key position to its function. Positions of plain properties and of unknown keys give
// null, which lets ValueForKey go on to its last check.
lua_CFunction MethodForKey(int index) {
    switch (index) {
        case kSetLinearVelocityMethod: return setLinearVelocity;
        case kGetLinearVelocityMethod: return getLinearVelocity;
        case kApplyForceMethod: return applyForce;
        case kApplyTorqueMethod: return applyTorque;
        case kApplyLinearImpulseMethod: return applyLinearImpulse;
        case kApplyAngularImpulseMethod: return applyTorque;
        case kResetMassDataMethod: return resetMassData;
        case kGetMassWorldCenterMethod: return getMassWorldCenter;
        case kGetMassLocalCenterMethod: return getMassLocalCenter;
        case kGetWorldVectorMethod: return getWorldVector;
        case kGetInertiaMethod: return getInertia;
        case kGetLinearVelocityFromWorldPointMethod: return getLinearVelocityFromWorldPoint;
        case kGetLinearVelocityFromLocalPointMethod: return getLinearVelocityFromLocalPoint;
        default: return nullptr;
    }
}

} // namespace

const char* const DisplayObjectExtensions::kGetterKeys[] = {
    "isAwake", "isBodyActive", "isBullet", "isSleepingAllowed", "isFixedRotation", "angularVelocity",
    "linearDamping", "angularDamping", "bodyType", "setLinearVelocity", "getLinearVelocity", "applyForce",
    "applyTorque", "applyLinearImpulse", "applyAngularImpulse", "resetMassData", "isSensor", "mass",
    "gravityScale", "getMassWorldCenter", "getMassLocalCenter", "getWorldVector", "getInertia",
    "getLinearVelocityFromWorldPoint", "getLinearVelocityFromLocalPoint",
};
const int DisplayObjectExtensions::kGetterKeyCount = kGetterKeyTotal;
// Catches a key added to the list or the enum alone. It cannot see a wrong order, which would make
// one name act as another.
static_assert(sizeof(DisplayObjectExtensions::kGetterKeys) / sizeof(const char*) == kGetterKeyTotal);

const char* const DisplayObjectExtensions::kSetterKeys[] = {
    "isAwake", "isBodyActive", "isBullet", "isSleepingAllowed", "isFixedRotation", "angularVelocity",
    "linearDamping", "angularDamping", "bodyType", "isSensor", "gravityScale",
};
const int DisplayObjectExtensions::kSetterKeyCount = kSetterKeyTotal;
static_assert(sizeof(DisplayObjectExtensions::kSetterKeys) / sizeof(const char*) == kSetterKeyTotal);

DisplayObjectExtensions::DisplayObjectExtensions(DisplayObject& owner) : fOwner(owner) {}

DisplayObjectExtensions::~DisplayObjectExtensions() {
    // Always, whatever owns the object: a body left pointing at a deleted
    // object would be read by the next step.
    if (fBody) {
        PhysicsWorld::SetOwner(*fBody, nullptr);
        fBody = nullptr;
    }
}

// Destroys a different body held before; passing the same body again only renews the world, and
// passing null leaves the object without one. Box2D does not allow a body to be destroyed during a
// step, so call this outside of one. The link from the body back to its object is not set here.
void DisplayObjectExtensions::SetBody(b2Body* body, PhysicsWorld& world) {
    if (fBody && fBody != body) {
        fBody->GetWorld()->DestroyBody(fBody);
    }
    fBody = body;
    fWorld = &world;
}

// The caller takes ownership of the new object.
DisplayObjectExtensionsBase* DisplayObjectExtensions::Create(DisplayObject& owner) {
    return new DisplayObjectExtensions(owner);
}

// The cast is unchecked and relies on the object's extensions having been made by Create. The
// result is null when the object has none.
DisplayObjectExtensions* DisplayObjectExtensions::Of(const DisplayObject& object) {
    return static_cast<DisplayObjectExtensions*>(object.GetExtensions());
}

// Gives null when the value is no display object, or when that object has no extensions or no
// body. In these cases *world is left as it was, so callers must initialise it. The world argument
// itself may be null.
b2Body* DisplayObjectExtensions::ToBody(lua_State* L, int index, PhysicsWorld** world) {
    DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, index);
    DisplayObjectExtensions* extensions = object ? Of(*object) : nullptr;
    if (!extensions || !extensions->fBody) {
        return nullptr;
    }
    if (world) {
        *world = extensions->fWorld;
    }
    return extensions->fBody;
}

void DisplayObjectExtensions::DidMoveOwner(bool rotated) {
    // While kIsPhysicsUpdating is set, the move is not written back to the body. An object that is
    // not on a stage does not move its body either.
    if (!fBody || !fWorld || fOwner.IsProperty(DisplayObject::kIsPhysicsUpdating) || !fOwner.GetStage()) {
        return;
    }
    // Box2D cannot move a body in the middle of a step, so a move made then does not reach the
    // body.
    if (PhysicsGuard::IsLocked(*fBody)) {
        return;
    }
    const float scale = fWorld->GetPixelsPerMeter();
    const b2Vec2 position(fOwner.GetOrigin(true) / scale, fOwner.GetOrigin(false) / scale);
    // A move without rotation keeps the body's own angle, which spares it the rounding of a trip
    // through degrees. After a rotation, 90 degrees become about 1.571 radians.
    const float angle =
        rotated ? static_cast<float>(fOwner.GetGeometricProperty(DisplayObject::kRotation) * kRadiansPerDegree)
                : fBody->GetAngle();
    if (PhysicsGuard::IsFinite(position) && PhysicsGuard::IsFinite(angle)) {
        // Setting a transform does not wake a body in Box2D; asleep, it would hang at the new
        // place without reacting.
        fBody->SetAwake(true);
        PhysicsGuard::SetTransform(*fBody, position, angle);
    }
}

// Returns the number of values pushed. 0 means the key is not answered here: it is null or
// unknown, or the object has no body.
int DisplayObjectExtensions::ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const {
    if (!key || !fBody) {
        return 0;
    }
    // The table belongs to this key list alone. SetValueForKey keeps another, since the same key
    // can have a different position there.
    static PropertyKeyHash* sHash = nullptr;
    const b2Body& body = *fBody;
    const int index = Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key);
    switch (index) {
        case kGetIsAwake: lua_pushboolean(L, body.IsAwake()); return 1;
        case kGetIsBodyActive: lua_pushboolean(L, body.IsEnabled()); return 1;
        case kGetIsBullet: lua_pushboolean(L, body.IsBullet()); return 1;
        case kGetIsSleepingAllowed: lua_pushboolean(L, body.IsSleepingAllowed()); return 1;
        case kGetIsFixedRotation: lua_pushboolean(L, body.IsFixedRotation()); return 1;
        case kGetAngularVelocity: lua_pushnumber(L, body.GetAngularVelocity() * kDegreesPerRadian); return 1;
        case kGetLinearDamping: lua_pushnumber(L, body.GetLinearDamping()); return 1;
        case kGetAngularDamping: lua_pushnumber(L, body.GetAngularDamping()); return 1;
        case kGetBodyType: lua_pushstring(L, BodyTypeName(body.GetType())); return 1;
        // In Box2D the sensor flag belongs to the fixtures and not to the body, so there is no
        // single value to read. The key still counts as answered, with nil.
        case kGetIsSensor: lua_pushnil(L); return 1;
        case kGetMass: lua_pushnumber(L, body.GetMass()); return 1;
        case kGetGravityScale: lua_pushnumber(L, body.GetGravityScale()); return 1;
        default: break;
    }
    // The function is pushed without the object bound to it. A script has to use the colon call,
    // which passes the object as argument 1, where MethodBody looks for it.
    if (lua_CFunction method = MethodForKey(index)) {
        lua_pushcfunction(L, method);
        return 1;
    }
    // This key is not in kGetterKeys, so the dump does not try to include itself.
    if (std::strcmp(key, "_properties") == 0) {
        std::string text;
        DumpProperties(L, object, kGetterKeys, kGetterKeyCount, text);
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    return 0;
}

// True means the key was recognised, even if its value was refused: a damping that is not finite
// is dropped and still gives true. False stands for a null or unknown key or an object without a
// body, and so also for keys that can only be read, such as mass.
bool DisplayObjectExtensions::SetValueForKey(lua_State* L, MLuaProxyable&, const char* key, int valueIndex) const {
    if (!key || !fBody) {
        return false;
    }
    static PropertyKeyHash* sHash = nullptr;
    b2Body& body = *fBody;
    switch (Lookup(L, sHash, kSetterKeys, kSetterKeyCount, key)) {
        case kSetIsAwake:
            body.SetAwake(lua_toboolean(L, valueIndex) != 0);
            return true;
        case kSetIsBodyActive: {
            static const char kWhat[] = "display object property isBodyActive cannot be set";
            // Enabling or disabling a body changes the contacts and the collision tree, which
            // Box2D forbids during a step, so both checks come first.
            if (LuaLibPhysics::CheckWorld(L, kWhat) && LuaLibPhysics::CheckUnlocked(L, kWhat)) {
                PhysicsGuard::SetEnabled(body, lua_toboolean(L, valueIndex) != 0);
            }
            return true;
        }
        case kSetIsBullet:
            body.SetBullet(lua_toboolean(L, valueIndex) != 0);
            return true;
        case kSetIsSleepingAllowed:
            body.SetSleepingAllowed(lua_toboolean(L, valueIndex) != 0);
            return true;
        case kSetIsFixedRotation:
            if (!PhysicsGuard::SetFixedRotation(body, lua_toboolean(L, valueIndex) != 0)) {
                KestroLuaError(L, "display object property isFixedRotation cannot be set: the body's mass "
                                  "cannot be computed for its shapes");
            }
            return true;
        case kSetAngularVelocity: {
            // Scripts give degrees per second: 180 becomes about 3.1416 radians per second.
            const float radians = static_cast<float>(lua_tonumber(L, valueIndex) * kRadiansPerDegree);
            if (body.GetType() != b2_staticBody && PhysicsGuard::IsFinite(radians)) {
                if (radians != 0.0f) {
                    body.SetAwake(true);
                }
                body.SetAngularVelocity(radians);
            }
            return true;
        }
        case kSetLinearDamping: {
            // A value that is not finite would spread to the body's position.
            const float value = static_cast<float>(lua_tonumber(L, valueIndex));
            if (PhysicsGuard::IsFinite(value)) {
                body.SetLinearDamping(value);
            }
            return true;
        }
        case kSetAngularDamping: {
            const float value = static_cast<float>(lua_tonumber(L, valueIndex));
            if (PhysicsGuard::IsFinite(value)) {
                body.SetAngularDamping(value);
            }
            return true;
        }
        case kSetBodyType:
            // lua_type is stricter than lua_isstring, which accepts numbers too. A value of
            // another type is ignored, although the key counts as handled.
            if (lua_type(L, valueIndex) == LUA_TSTRING) {
                const b2BodyType type = BodyTypeForName(lua_tostring(L, valueIndex));
                // Setting the type the body already has skips SetType, so it raises no complaint
                // even while the world is locked.
                if (type != body.GetType() && !PhysicsGuard::SetType(body, type)) {
                    KestroLuaError(L, "display object property bodyType cannot be set when the world is locked "
                                      "or the body's mass cannot be computed for its shapes");
                }
            }
            return true;
        case kSetIsSensor: {
            const bool on = lua_toboolean(L, valueIndex) != 0;
            // Reaches the fixtures the body has now; one added later keeps the flag it was created
            // with.
            for (b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) {
                f->SetSensor(on);
            }
            return true;
        }
        case kSetGravityScale: {
            const float value = static_cast<float>(lua_tonumber(L, valueIndex));
            if (PhysicsGuard::IsFinite(value)) {
                body.SetGravityScale(value);
            }
            return true;
        }
        default:
            return false;
    }
}

} // namespace Vun
