/*
 * Lets Lua scripts read and set the properties of a particle system and call its methods. A key is
 * looked up in kKeys, the resulting index selects a property or a C function in a switch, and
 * unknown keys go on to the parent table. The methods find their object from the Lua call and then
 * ask it for its ParticleSystem, which is null once the world has stopped, so the system is
 * fetched anew on each call. Positions, sizes and velocities are pixels on the Lua side and metres
 * in the system, and are converted here on the way in and out.
 */
#include "Vun_LuaParticleSystemObjectProxyVTable.h"

#include "KestroLuaLog.h"
#include "Vun_Display.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaLibPhysics.h"
#include "Vun_OutlineDecomposition.h"
#include "Vun_ParticleSystem.h"
#include "Vun_ParticleSystemObject.h"
#include "Vun_PhysicsGuard.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_RayHits.h"
#include "Vun_Runtime.h"

#include <box2d/box2d.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Vun {

using namespace Particles;

namespace {

// The values are positions in kKeys, so both lists must keep the same order: kImageRadius is 8 and
// kKeys[8] is "imageRadius". kNumKeys must stay last, since it serves as the count.
enum Key : int {
    kParticleDensity = 0,
    kParticleRadius,
    kParticleDamping,
    kParticleStrictContactCheck,
    kParticleMaxCount,
    kParticleGravityScale,
    kParticleDestructionByAge,
    kParticlePaused,
    kImageRadius,
    kParticleMass,
    kParticleCount,
    kApplyForce,
    kApplyLinearImpulse,
    kCreateGroup,
    kCreateParticle,
    kDestroyParticles,
    kQueryRegion,
    kRayCast,
    kNumKeys,
};

constexpr float kRadiansPerDegree = static_cast<float>(M_PI / 180.0);
// Circles smaller than this are made this big.
constexpr float kMinCircleRadius = 0.0625f;

// Pairs a name used by scripts with its bits. FlagsOf searches these tables from the start and
// takes the first match.
struct FlagName {
    const char* name;
    uint32_t bits;
};

const FlagName kParticleFlagNames[] = {
    {"water", kWaterParticle},
    {"zombie", kZombieParticle},
    {"wall", kWallParticle},
    {"spring", kSpringParticle},
    {"elastic", kElasticParticle},
    {"viscous", kViscousParticle},
    {"powder", kPowderParticle},
    {"tensile", kTensileParticle},
    {"colorMixing", kColorMixingParticle},
    {"destructionListener", kDestructionListenerParticle},
    {"barrier", kBarrierParticle},
    {"staticPressure", kStaticPressureParticle},
    {"reactive", kReactiveParticle},
    {"repulsive", kRepulsiveParticle},
    {"fixtureContactListener", kFixtureContactListenerParticle},
    {"particleContactListener", kParticleContactListenerParticle},
    {"fixtureContactFilter", kFixtureContactFilterParticle},
    {"particleContactFilter", kParticleContactFilterParticle},
};

const FlagName kGroupFlagNames[] = {
    {"solid", kSolidParticleGroup},
    {"rigid", kRigidParticleGroup},
    {"canBeEmpty", kParticleGroupCanBeEmpty},
    {"willBeDestroyed", kParticleGroupWillBeDestroyed},
    {"needsUpdateDepth", kParticleGroupNeedsUpdateDepth},
    {"internalMask", kParticleGroupInternalMask},
};

// Accepts a single name or an array of names, whose bits are joined with OR: {"spring", "elastic"}
// gives kSpringParticle | kElasticParticle. Unknown names and other types add nothing, so a
// misspelt flag is ignored silently. N is deduced from the table, so a new row needs no change
// here.
template <size_t N>
uint32_t FlagsOf(lua_State* L, int index, const FlagName (&names)[N]) {
    auto one = [&names](const char* name) -> uint32_t {
        for (const FlagName& flag : names) {
            if (std::strcmp(name, flag.name) == 0) {
                return flag.bits;
            }
        }
        return 0;
    };
    // The exact type is tested because lua_isstring also accepts numbers, and lua_tostring would
    // turn such a number into a string in place.
    if (lua_type(L, index) == LUA_TSTRING) {
        return one(lua_tostring(L, index));
    }
    uint32_t bits = 0;
    if (lua_istable(L, index)) {
        const int count = static_cast<int>(lua_objlen(L, index));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, index, i);
            if (lua_type(L, -1) == LUA_TSTRING) {
                bits |= one(lua_tostring(L, -1));
            }
            lua_pop(L, 1);
        }
    }
    return bits;
}

// A null result makes ValueForKey and SetValueForKey leave the key to the parent table.
ParticleSystemObject* AsParticleSystem(MLuaProxyable& object) {
    return LuaProxyableAs<ParticleSystemObject>(object, LuaParticleSystemObjectProxyVTable::Constant());
}

// The method's object and its system; null when the object has none (its
// world was stopped).
ParticleSystem* MethodSystem(lua_State* L, ParticleSystemObject*& object) {
    // The object is written even when the system turns out null, and may itself be null. A system
    // that is not null implies an object, so callers need to test only the system.
    object = LuaMethodTarget<ParticleSystemObject>(L);
    return object ? object->GetParticleSystem() : nullptr;
}

// A number field of the table at index; fallback when absent or not a
// number, and for values that are not finite.
float Field(lua_State* L, int index, const char* key, float fallback) {
    // Strings that look like numbers are not converted; they give the fallback. The finite test
    // follows the cast to float, so a double too large for a float, such as 1e300, also gives the
    // fallback.
    lua_getfield(L, index, key);
    float value = fallback;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        value = static_cast<float>(lua_tonumber(L, -1));
        if (!std::isfinite(value)) {
            value = fallback;
        }
    }
    lua_pop(L, 1);
    return value;
}

// Tells an absent key from one set to 0, which Field with a fallback of 0 cannot do. It looks at
// the type alone, so a NaN counts as present although Field would replace it.
bool HasNumber(lua_State* L, int index, const char* key) {
    lua_getfield(L, index, key);
    const bool has = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    return has;
}

// "color": grey, grey and alpha, red green blue, or all four, each clamped
// to 0..1; opaque white when absent.
ParticleColor ColorField(lua_State* L, int index) {
    ParticleColor color{255, 255, 255, 255};
    lua_getfield(L, index, "color");
    if (lua_istable(L, -1)) {
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Entries past the fourth are ignored.
        const int count = std::min(4, static_cast<int>(lua_objlen(L, -1)));
        float read[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < count; ++i) {
            lua_rawgeti(L, -1, i + 1);
            const float v = static_cast<float>(lua_tonumber(L, -1));
            // Written so that NaN fails the first comparison and becomes 0, which keeps the later
            // conversion to a byte in range.
            read[i] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            lua_pop(L, 1);
        }
        // The count decides the meaning: {0.5} gives 128, 128, 128, 255, and {0.5, 0.25} gives the
        // same grey with alpha 64. With three or four entries the first three are red, green and
        // blue.
        if (count == 1 || count == 2) {
            c[0] = c[1] = c[2] = read[0];
            c[3] = count == 2 ? read[1] : 1.0f;
        } else if (count >= 3) {
            c[0] = read[0];
            c[1] = read[1];
            c[2] = read[2];
            c[3] = count == 4 ? read[3] : 1.0f;
        }
        // Adding 0.5 rounds to the nearest step. The input is at most 1, so the largest value,
        // 255.5, is cut to 255 and fits the byte.
        auto byte = [](float v) { return static_cast<uint8_t>(v * 255.0f + 0.5f); };
        // An empty table leaves the white set at the start.
        if (count > 0) {
            color = ParticleColor{byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])};
        }
    }
    lua_pop(L, 1);
    return color;
}

// The points of the flat list at key, in metres.
std::vector<b2Vec2> PointList(lua_State* L, int index, const char* key, float metersPerPixel, size_t limit) {
    std::vector<b2Vec2> points;
    lua_getfield(L, index, key);
    if (lua_istable(L, -1)) {
        const int count = static_cast<int>(lua_objlen(L, -1));
        // Takes the numbers in pairs and drops an odd one at the end: {0, 0, 10, 0, 10} gives two
        // points. Points past the limit are dropped as well.
        for (int i = 1; i + 1 <= count && points.size() < limit; i += 2) {
            lua_rawgeti(L, -1, i);
            // The table has moved to -2, because the x value was just pushed above it.
            lua_rawgeti(L, -2, i + 1);
            points.emplace_back(static_cast<float>(lua_tonumber(L, -2)) * metersPerPixel,
                                static_cast<float>(lua_tonumber(L, -1)) * metersPerPixel);
            lua_pop(L, 2);
        }
    }
    lua_pop(L, 1);
    return points;
}

// Each method that changes the particles refuses while the world is locked
// (inside a collision event), as the physics library does.
bool Unlocked(lua_State* L, ParticleSystemObject& object, const char* function) {
    PhysicsWorld* world = object.GetPhysicsWorld();
    // Having no world counts as unlocked. CheckUnlocked is reached only while the world is locked.
    if (!world || !world->IsLocked()) {
        return true;
    }
    return LuaLibPhysics::CheckUnlocked(L, function);
}

// Builds the definition from the table at argument 2 and returns nothing to Lua, so a script gets
// no handle to the new particle.
int createParticle(lua_State* L) {
    ParticleSystemObject* object;
    ParticleSystem* system = MethodSystem(L, object);
    if (!system || !lua_istable(L, 2) || !Unlocked(L, *object, "createParticle()")) {
        return 0;
    }
    const float scale = object->GetMetersPerPixel();
    ParticleDef def;
    lua_getfield(L, 2, "flags");
    // The value was just pushed, so lua_gettop gives its absolute index, which stays right while
    // FlagsOf pushes array entries above it. An absent "flags" is nil and gives 0.
    def.flags = LuaParticleSystemObjectProxyVTable::ParticleFlags(L, lua_gettop(L));
    lua_pop(L, 1);
    def.position.Set(Field(L, 2, "x", 0.0f) * scale, Field(L, 2, "y", 0.0f) * scale);
    def.velocity.Set(Field(L, 2, "velocityX", 0.0f) * scale, Field(L, 2, "velocityY", 0.0f) * scale);
    def.color = ColorField(L, 2);
    def.lifetime = Field(L, 2, "lifetime", 0.0f);
    // Stores a plain pointer back to the display object, which the particle does not own.
    def.userData = object;
    system->CreateParticle(def);
    return 0;
}

// Fills a group definition from the table at argument 2, then builds shapes from whichever keys
// describe them. Only one kind of shape description is used per call, the first that matches in
// the chain below. Each shape is built about the origin, in metres.
int createGroup(lua_State* L) {
    ParticleSystemObject* object;
    ParticleSystem* system = MethodSystem(L, object);
    if (!system || !lua_istable(L, 2) || !Unlocked(L, *object, "createGroup()")) {
        return 0;
    }
    const float scale = object->GetMetersPerPixel();
    ParticleGroupDef def;
    lua_getfield(L, 2, "flags");
    def.flags = LuaParticleSystemObjectProxyVTable::ParticleFlags(L, lua_gettop(L));
    lua_pop(L, 1);
    lua_getfield(L, 2, "groupFlags");
    def.groupFlags = LuaParticleSystemObjectProxyVTable::GroupFlags(L, lua_gettop(L));
    lua_pop(L, 1);
    def.position.Set(Field(L, 2, "x", 0.0f) * scale, Field(L, 2, "y", 0.0f) * scale);
    // Scripts give degrees and the definition takes radians: 90 becomes about 1.571. The angular
    // velocity below is converted in the same way.
    def.angle = Field(L, 2, "angle", 0.0f) * kRadiansPerDegree;
    def.linearVelocity.Set(Field(L, 2, "linearVelocityX", 0.0f) * scale,
                           Field(L, 2, "linearVelocityY", 0.0f) * scale);
    def.angularVelocity = Field(L, 2, "angularVelocity", 0.0f) * kRadiansPerDegree;
    def.color = ColorField(L, 2);
    def.strength = Field(L, 2, "strength", 1.0f);
    def.stride = Field(L, 2, "stride", 0.0f);
    def.lifetime = Field(L, 2, "lifetime", 0.0f);
    def.userData = object;

    // The shapes are placed by the group's position and angle.
    std::vector<std::unique_ptr<b2Shape>> shapes;
    if (HasNumber(L, 2, "halfWidth") || HasNumber(L, 2, "halfHeight") || HasNumber(L, 2, "angle")) {
        auto box = std::make_unique<b2PolygonShape>();
        // Centre and angle are zero here because def.position and def.angle already place the
        // group; setting them here too would apply them twice.
        if (PhysicsGuard::SetBox(*box, Field(L, 2, "halfWidth", 0.0f) * scale, Field(L, 2, "halfHeight", 0.0f) * scale,
                                 b2Vec2(0.0f, 0.0f), 0.0f)) {
            shapes.push_back(std::move(box));
        }
    } else if (HasNumber(L, 2, "radius")) {
        auto circle = std::make_unique<b2CircleShape>();
        // With 30 pixels to the metre, a radius of 1 pixel is about 0.033 m and is raised to
        // 0.0625, while 30 pixels gives 1 m unchanged.
        circle->m_radius = std::max(kMinCircleRadius, Field(L, 2, "radius", 0.0f) * scale);
        shapes.push_back(std::move(circle));
    } else {
        // The limit is the most vertices a b2PolygonShape can hold. With fewer than three points
        // the "outline" key is tried instead.
        const std::vector<b2Vec2> points = PointList(L, 2, "shape", scale, b2_maxPolygonVertices);
        if (points.size() >= 3) {
            auto polygon = std::make_unique<b2PolygonShape>();
            if (PhysicsGuard::SetPolygon(*polygon, points.data(), static_cast<int>(points.size()))) {
                shapes.push_back(std::move(polygon));
            }
        } else {
            // The outline stays in the script's units, with a scale of 1, so it is checked and cut
            // up in those units. The scale is applied afterwards, to the vertices of each piece.
            const std::vector<b2Vec2> outline = PointList(L, 2, "outline", 1.0f, SIZE_MAX);
            Outline points2;
            for (const b2Vec2& p : outline) {
                points2.push_back(Vertex2{p.x, p.y});
            }
            // The outline is used only when CheckOutline returns 0. Otherwise no shape is added.
            if (points2.size() >= 3 && CheckOutline(points2) == 0) {
                for (const Outline& piece : DecomposeOutline(points2)) {
                    std::vector<b2Vec2> vertices;
                    // A polygon shape has a fixed-size vertex array, so the loop must not pass
                    // b2_maxPolygonVertices.
                    for (size_t i = 0; i < piece.size() && i < b2_maxPolygonVertices; ++i) {
                        vertices.emplace_back(piece[i].x * scale, piece[i].y * scale);
                    }
                    auto polygon = std::make_unique<b2PolygonShape>();
                    // A piece that SetPolygon turns down is left out, and the remaining pieces are
                    // still used.
                    if (vertices.size() >= 3 &&
                        PhysicsGuard::SetPolygon(*polygon, vertices.data(), static_cast<int>(vertices.size()))) {
                        shapes.push_back(std::move(polygon));
                    }
                }
            }
        }
    }
    // The definition takes an array of plain pointers, so this list mirrors the owning one. Both
    // vectors must outlive CreateParticleGroup, and neither may grow after data() is taken.
    std::vector<const b2Shape*> list;
    for (const auto& shape : shapes) {
        list.push_back(shape.get());
    }
    def.shapes = list.data();
    // The count can be 0 when no shape could be built, and the call is still made.
    def.shapeCount = static_cast<int32_t>(list.size());
    system->CreateParticleGroup(def);
    return 0;
}

// Passes the same force, unscaled, to each particle in turn. Argument 1 is the object itself, so
// the force is in arguments 2 and 3, and a missing one counts as 0.
int applyForce(lua_State* L) {
    ParticleSystemObject* object;
    ParticleSystem* system = MethodSystem(L, object);
    if (!system) {
        return 0;
    }
    const b2Vec2 force(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    for (int32_t i = 0; i < system->GetParticleCount(); ++i) {
        system->ParticleApplyForce(i, force);
    }
    return 0;
}

int applyLinearImpulse(lua_State* L) {
    ParticleSystemObject* object;
    ParticleSystem* system = MethodSystem(L, object);
    if (!system) {
        return 0;
    }
    const b2Vec2 impulse(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    for (int32_t i = 0; i < system->GetParticleCount(); ++i) {
        // The range from i to i + 1 holds one particle, so each receives the full impulse in a
        // call of its own.
        system->ApplyLinearImpulse(i, i + 1, impulse);
    }
    return 0;
}

// Returns the number of particles destroyed. The early exit pushes 0 as well, so a script can use
// the result as a number without testing for nil.
int destroyParticles(lua_State* L) {
    ParticleSystemObject* object;
    ParticleSystem* system = MethodSystem(L, object);
    if (!system || !lua_istable(L, 2) || !Unlocked(L, *object, "destroyParticles()")) {
        lua_pushinteger(L, 0);
        return 1;
    }
    const float scale = object->GetMetersPerPixel();
    // The shapes below are built about their own origin, and this transform carries the position
    // and angle from the table. It applies to a box, circle or polygon alike.
    const b2Transform xf(b2Vec2(Field(L, 2, "x", 0.0f) * scale, Field(L, 2, "y", 0.0f) * scale),
                         b2Rot(Field(L, 2, "angle", 0.0f) * kRadiansPerDegree));
    std::unique_ptr<b2Shape> shape;
    // The first description found wins: a box, then a circle, then the "shape" points. A box that
    // SetBox refuses does not fall through to the others.
    if (HasNumber(L, 2, "halfWidth") || HasNumber(L, 2, "halfHeight")) {
        auto box = std::make_unique<b2PolygonShape>();
        if (PhysicsGuard::SetBox(*box, Field(L, 2, "halfWidth", 0.0f) * scale, Field(L, 2, "halfHeight", 0.0f) * scale,
                                 b2Vec2(0.0f, 0.0f), 0.0f)) {
            shape = std::move(box);
        }
    } else if (HasNumber(L, 2, "radius")) {
        auto circle = std::make_unique<b2CircleShape>();
        circle->m_radius = std::max(kMinCircleRadius, Field(L, 2, "radius", 0.0f) * scale);
        shape = std::move(circle);
    } else {
        const std::vector<b2Vec2> points = PointList(L, 2, "shape", scale, b2_maxPolygonVertices);
        auto polygon = std::make_unique<b2PolygonShape>();
        if (points.size() >= 3 && PhysicsGuard::SetPolygon(*polygon, points.data(), static_cast<int>(points.size()))) {
            shape = std::move(polygon);
        }
    }
    // With no usable shape nothing is destroyed and the result is 0.
    const int32_t destroyed = shape ? system->DestroyParticlesInShape(*shape, xf) : 0;
    lua_pushinteger(L, destroyed);
    return 1;
}

// Unlike the fixture hit of physics.rayCast, this needs no object, since the hits of one cast come
// from a single system.
struct ParticleHit {
    b2Vec2 point;
    b2Vec2 normal;
    float fraction;
};

// Passes each hit to RayHits and hands its answer back to the system as the callback's result, so
// the chosen behaviour controls how the cast goes on.
class ParticleRays : public ParticleRayCastCallback {
public:
    explicit ParticleRays(RayCastBehaviour behaviour) : fHits(behaviour) {}

    float ReportParticle(const ParticleSystem&, int32_t, const b2Vec2& point, const b2Vec2& normal,
                         float fraction) override {
        return fHits.Keep(ParticleHit{point, normal, fraction});
    }

    RayHits<ParticleHit> fHits;
};

// The two points of rayCast and queryRegion (arguments 2 to 5, in pixels)
// in meters, and the system the method is called on: null when there is
// none, or (after raising message) when an argument is not a number.
ParticleSystem* ArgTwoPoints(lua_State* L, const char* message, ParticleSystemObject*& object, b2Vec2& a, b2Vec2& b) {
    // The arguments are checked before the object is looked up, so object stays unset when one of
    // them fails. Callers must test the returned system before they touch object, from or to.
    for (int i = 2; i <= 5; ++i) {
        if (!lua_isnumber(L, i)) {
            // The message goes through "%s" so that a percent sign in it would not be read as a
            // format.
            KestroLuaError(L, "%s", message);
            return nullptr;
        }
    }
    ParticleSystem* system = MethodSystem(L, object);
    if (!system) {
        return nullptr;
    }
    const float scale = object->GetMetersPerPixel();
    a.Set(static_cast<float>(lua_tonumber(L, 2)) * scale, static_cast<float>(lua_tonumber(L, 3)) * scale);
    b.Set(static_cast<float>(lua_tonumber(L, 4)) * scale, static_cast<float>(lua_tonumber(L, 5)) * scale);
    return system;
}

int rayCast(lua_State* L) {
    ParticleSystemObject* object;
    b2Vec2 from, to;
    ParticleSystem* system = ArgTwoPoints(
        L, "physics.rayCast() requires at least 4 parameters (number, number, number, number)", object, from, to);
    if (!system) {
        return 0;
    }
    // Only a real string names a behaviour; a number or an absent argument is passed as null.
    ParticleRays rays(RayCastBehaviourForName(lua_type(L, 6) == LUA_TSTRING ? lua_tostring(L, 6) : nullptr));
    system->RayCast(rays, from, to);
    const std::vector<ParticleHit>& hits = rays.fHits.Result();
    if (hits.empty()) {
        return 0;
    }
    // Points come back in metres and are turned into pixels. Normals and fractions have no unit
    // and are pushed as they are.
    const float pixels = object->GetPixelsPerMeter();
    lua_createtable(L, static_cast<int>(hits.size()), 0);
    for (size_t i = 0; i < hits.size(); ++i) {
        const ParticleHit& hit = hits[i];
        // The fields are flat, x, y, normalX, normalY and fraction, where physics.rayCast nests
        // its pairs in "position" and "normal".
        lua_createtable(L, 0, 5);
        lua_pushnumber(L, hit.point.x * pixels);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, hit.point.y * pixels);
        lua_setfield(L, -2, "y");
        lua_pushnumber(L, hit.normal.x);
        lua_setfield(L, -2, "normalX");
        lua_pushnumber(L, hit.normal.y);
        lua_setfield(L, -2, "normalY");
        lua_pushnumber(L, hit.fraction);
        lua_setfield(L, -2, "fraction");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Only gathers indices. queryRegion changes the particles after the query has finished, so
// positions do not shift while they are being searched.
class ParticleRegion : public ParticleQueryCallback {
public:
    bool ReportParticle(const ParticleSystem&, int32_t index) override {
        fIndices.push_back(index);
        return true;
    }
    std::vector<int32_t> fIndices;
};

// An option pair of queryRegion, used when either key is a number.
bool OptionPair(lua_State* L, const char* xKey, const char* yKey, float scale, b2Vec2& value) {
    // On false the value is left unset, so callers may read it only when the result is true.
    if (!lua_istable(L, 6) || (!HasNumber(L, 6, xKey) && !HasNumber(L, 6, yKey))) {
        return false;
    }
    // The missing half of a pair becomes 0: velocityX = 60 alone sets the vertical velocity to 0
    // rather than keeping it.
    value.Set(Field(L, 6, xKey, 0.0f) * scale, Field(L, 6, yKey, 0.0f) * scale);
    return true;
}

// Finds the particles in a box and, when the table at argument 6 asks for it, moves them or
// changes their velocities in the same pass. Options are read before the query but take effect
// only on the particles found.
int queryRegion(lua_State* L) {
    ParticleSystemObject* object;
    b2AABB box;
    ParticleSystem* system = ArgTwoPoints(
        L, "physics.queryRegion() requires 4 parameters (number, number, number, number)", object, box.lowerBound,
        box.upperBound);
    if (!system) {
        return 0;
    }
    const float scale = object->GetMetersPerPixel();
    b2Vec2 delta, velocity, deltaVelocity;
    const bool moves = OptionPair(L, "deltaX", "deltaY", scale, delta);
    const bool sets = OptionPair(L, "velocityX", "velocityY", scale, velocity);
    const bool adds = OptionPair(L, "deltaVelocityX", "deltaVelocityY", scale, deltaVelocity);
    ParticleRegion region;
    system->QueryAABB(region, box);
    if (region.fIndices.empty()) {
        return 0;
    }
    // The collected indices point into these buffers and hold only while no particle is created or
    // destroyed, which does not happen between the query and the end of the loop.
    b2Vec2* positions = system->GetPositionBuffer();
    b2Vec2* velocities = system->GetVelocityBuffer();
    const float pixels = object->GetPixelsPerMeter();
    lua_createtable(L, static_cast<int>(region.fIndices.size()), 0);
    int n = 0;
    for (const int32_t index : region.fIndices) {
        if (moves) {
            positions[index] += delta;
        }
        // Setting comes before adding, so both can be used together: velocityX = 30 with
        // deltaVelocityX = 10 ends at 40 pixels per second.
        if (sets) {
            velocities[index] = velocity;
        }
        if (adds) {
            velocities[index] += deltaVelocity;
        }
        lua_createtable(L, 0, 2);
        // The position is read after the move: a particle found at x = 100 with deltaX = 5 is
        // reported at 105.
        lua_pushnumber(L, positions[index].x * pixels);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, positions[index].y * pixels);
        lua_setfield(L, -2, "y");
        lua_rawseti(L, -2, ++n);
    }
    // The loop may have written positions straight into the system's buffer without the object
    // knowing, so it has to be told that its vertices are out of date.
    object->InvalidateVertices();
    return 1;
}

} // namespace

// Must follow the order of Key, because a position in this list is used directly as the index in
// the switches.
const char* const LuaParticleSystemObjectProxyVTable::kKeys[] = {
    "particleDensity",
    "particleRadius",
    "particleDamping",
    "particleStrictContactCheck",
    "particleMaxCount",
    "particleGravityScale",
    "particleDestructionByAge",
    "particlePaused",
    "imageRadius",
    "particleMass",
    "particleCount",
    "applyForce",
    "applyLinearImpulse",
    "createGroup",
    "createParticle",
    "destroyParticles",
    "queryRegion",
    "rayCast",
};
const int LuaParticleSystemObjectProxyVTable::kKeyCount = kNumKeys;

// Catches a key added to one list and not the other. It compares counts only, so two swapped names
// would still compile and answer for each other.
static_assert(sizeof(LuaParticleSystemObjectProxyVTable::kKeys) / sizeof(const char*) == kNumKeys);

const LuaParticleSystemObjectProxyVTable& LuaParticleSystemObjectProxyVTable::Constant() {
    // Built on first use and then shared. AsParticleSystem passes this same instance when it asks
    // what kind of object it has.
    static const LuaParticleSystemObjectProxyVTable table;
    return table;
}

uint32_t LuaParticleSystemObjectProxyVTable::ParticleFlags(lua_State* L, int index) {
    return FlagsOf(L, index, kParticleFlagNames);
}

uint32_t LuaParticleSystemObjectProxyVTable::GroupFlags(lua_State* L, int index) {
    return FlagsOf(L, index, kGroupFlagNames);
}

// Returns the number of values pushed. Keys are handled in two switches: the first holds what
// works without a system, the second what has to read it. Methods and imageRadius therefore still
// answer after the world has stopped.
int LuaParticleSystemObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    ParticleSystemObject* object = AsParticleSystem(proxyable);
    if (!key || !object) {
        return Parent().ValueForKey(L, proxyable, key);
    }
    // Passed to Lookup by reference and kept between calls. The setter has one of its own.
    static PropertyKeyHash* sHash = nullptr;
    const int index = Lookup(L, sHash, kKeys, kKeyCount, key);
    if (index < 0) {
        // "_properties" is not in kKeys, so it arrives here as an unknown key. It must be caught
        // before the parent gets it, or this class's keys would be missing from the result.
        if (std::strcmp(key, "_properties") == 0) {
            return PushPropertiesWithParent(L, proxyable, kKeys, kKeyCount);
        }
        return Parent().ValueForKey(L, proxyable, key);
    }
    // Methods are pushed as functions; they find their object again from the Lua call when it is
    // made.
    switch (index) {
    case kApplyForce: Lua::PushCachedFunction(L, applyForce); return 1;
    case kApplyLinearImpulse: Lua::PushCachedFunction(L, applyLinearImpulse); return 1;
    case kCreateGroup: Lua::PushCachedFunction(L, createGroup); return 1;
    case kCreateParticle: Lua::PushCachedFunction(L, createParticle); return 1;
    case kDestroyParticles: Lua::PushCachedFunction(L, destroyParticles); return 1;
    case kQueryRegion: Lua::PushCachedFunction(L, queryRegion); return 1;
    case kRayCast: Lua::PushCachedFunction(L, rayCast); return 1;
    case kImageRadius: lua_pushnumber(L, object->GetImageRadiusX()); return 1;
    default: break;
    }
    const ParticleSystem* system = object->GetParticleSystem();
    if (!system) {
        // The world was stopped: the system's values are gone.
        return 0;
    }
    switch (index) {
    case kParticleDensity: lua_pushnumber(L, system->GetDensity()); return 1;
    // The system keeps the radius in metres: 0.5 at 30 pixels to the metre reads as 15.
    case kParticleRadius: lua_pushnumber(L, system->GetRadius() * object->GetPixelsPerMeter()); return 1;
    case kParticleDamping: lua_pushnumber(L, system->GetDamping()); return 1;
    case kParticleStrictContactCheck: lua_pushboolean(L, system->GetStrictContactCheck()); return 1;
    case kParticleMaxCount: lua_pushinteger(L, system->GetMaxParticleCount()); return 1;
    case kParticleGravityScale: lua_pushnumber(L, system->GetGravityScale()); return 1;
    case kParticleDestructionByAge: lua_pushboolean(L, system->GetDestructionByAge()); return 1;
    case kParticlePaused: lua_pushboolean(L, system->GetPaused()); return 1;
    case kParticleMass: lua_pushnumber(L, system->GetParticleMass()); return 1;
    case kParticleCount: lua_pushinteger(L, system->GetParticleCount()); return 1;
    default: return 0;
    }
}

// True means the key was dealt with here, even when the value was refused and nothing changed.
// Only keys outside kKeys reach the parent.
bool LuaParticleSystemObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                                        int valueIndex) const {
    ParticleSystemObject* object = AsParticleSystem(proxyable);
    if (!key || !object) {
        return Parent().SetValueForKey(L, proxyable, key, valueIndex);
    }
    static PropertyKeyHash* sHash = nullptr;
    const int index = Lookup(L, sHash, kKeys, kKeyCount, key);
    if (index < 0) {
        return Parent().SetValueForKey(L, proxyable, key, valueIndex);
    }
    // The value is read both as a number and as a truth value before the key is known to need
    // either. A value that is not a number reads as 0, which passes the finite test. For the
    // switches, Lua's rule holds that only nil and false are false, so 0 turns one on.
    const double number = lua_tonumber(L, valueIndex);
    const bool finite = std::isfinite(number);
    const bool flag = lua_toboolean(L, valueIndex) != 0;
    // The image radius belongs to the object, so it is handled before the system is asked for and
    // can be set without one.
    if (index == kImageRadius) {
        if (finite) {
            object->SetImageRadius(static_cast<float>(number));
        }
        return true;
    }
    ParticleSystem* system = object->GetParticleSystem();
    // Without a system the write is dropped quietly and still reported as handled.
    if (!system) {
        return true;
    }
    switch (index) {
    case kParticleDensity:
        if (finite) {
            system->SetDensity(static_cast<float>(number));
        }
        return true;
    case kParticleRadius:
        // A radius of no size would put every particle in one grid cell.
        if (finite && number > 0.0) {
            system->SetRadius(static_cast<float>(number) * object->GetMetersPerPixel());
        }
        return true;
    case kParticleDamping:
        if (finite) {
            system->SetDamping(static_cast<float>(number));
        }
        return true;
    case kParticleStrictContactCheck: system->SetStrictContactCheck(flag); return true;
    case kParticleMaxCount:
        if (finite) {
            // The limits are applied while the value is still a double, since casting one outside
            // the int32_t range is undefined. So 3e9 becomes 2147483647, -5 becomes 0 and 2.9
            // becomes 2.
            system->SetMaxParticleCount(number > 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::max(0.0, number)));
        }
        return true;
    case kParticleGravityScale:
        if (finite) {
            system->SetGravityScale(static_cast<float>(number));
        }
        return true;
    case kParticleDestructionByAge: system->SetDestructionByAge(flag); return true;
    case kParticlePaused: system->SetPaused(flag); return true;
    // Mass, count and the method names end here. Returning true keeps the parent from receiving
    // them.
    default: return true; // read only
    }
}

// Both checks come before the allocation, so a refused call has nothing to release. From the new
// until the last line this function owns the object and has to delete it on each way out.
int LuaParticleSystemObjectProxyVTable::NewParticleSystem(lua_State* L) {
    static const char kFunction[] = "physics.newParticleSystem()";
    if (!LuaLibPhysics::CheckWorld(L, kFunction) || !LuaLibPhysics::CheckUnlocked(L, kFunction)) {
        return 0;
    }
    Runtime& runtime = *LuaContext::GetRuntime(L);
    Display& display = runtime.GetDisplay();
    auto* object = new ParticleSystemObject(display.GetAllocator());
    bool ok = false;
    try {
        ok = object->Initialize(L, display, runtime.GetPhysicsWorld());
    } catch (...) {
        // Lua errors travel as exceptions: the object must not leak.
        delete object;
        throw;
    }
    // Initialize can also fail without throwing. The object is deleted before luaL_error, because
    // that call does not return.
    if (!ok) {
        delete object;
        return luaL_error(L, "Invalid ParticleSystemObject.");
    }
    // The object is handed over here and is no longer deleted by this function.
    return LuaLibDisplay::AssignParentAndPushResult(L, display, object, nullptr);
}

// Ties the class to the table above, so a key used on a particle system object is looked up there
// first.
const LuaProxyVTable& ParticleSystemObject::GetProxyVTable() const {
    return LuaParticleSystemObjectProxyVTable::Constant();
}

} // namespace Vun
