// physics.rayCast, physics.reflectRay and physics.queryRegion.

#include "Vun_LuaLibPhysics.h"

#include "KestroLuaLog.h"
#include "Vun_DisplayObject.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_PhysicsGuard.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_RayHits.h"

#include <box2d/box2d.h>

#include <cmath>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

// One crossing of the ray with a fixture, kept in Box2D's metres until rayCast writes it to Lua.
// The object pointer is borrowed, not owned.
struct RayHit {
    DisplayObject* object;
    b2Vec2 point;
    b2Vec2 normal;
    float fraction;
};

// Box2D reports fixtures in no fixed order along the ray, so the value handed back from each
// report steers the rest of the cast.
class RayCollector : public b2RayCastCallback {
public:
    explicit RayCollector(RayCastBehaviour behaviour) : fHits(behaviour) {}

    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override {
        DisplayObject* object = PhysicsWorld::GetOwner(*fixture->GetBody());
        if (!object) {
            // Minus one tells Box2D to skip this fixture and go on with the ray unshortened; zero
            // would end the cast.
            return -1.0f;
        }
        return fHits.Keep(RayHit{object, point, normal, fraction});
    }

    std::vector<RayHit>& Hits() { return fHits.Result(); }

private:
    RayHits<RayHit> fHits;
};

// Expects the receiving table on top of the stack and leaves it there. The last lua_setfield uses
// -2 because the new pair table then lies above it.
void SetPair(lua_State* L, const char* key, float x, float y) {
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, y);
    lua_setfield(L, -2, "y");
    lua_setfield(L, -2, key);
}

// Box2D reports fixtures, not bodies, so an object whose body has several fixtures can be listed
// more than once. The test is on bounding boxes, so a listed object may lie near the region
// without its shape touching it.
class RegionCollector : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override {
        if (DisplayObject* object = PhysicsWorld::GetOwner(*fixture->GetBody())) {
            fObjects.push_back(object);
        }
        return true;
    }
    std::vector<DisplayObject*> fObjects;
};

// A missing or unconvertible argument reads as 0.
float ArgNumber(lua_State* L, int index) {
    return static_cast<float>(lua_tonumber(L, index));
}

} // namespace

int LuaLibPhysics::rayCast(lua_State* L) {
    if (!GetPhysicsWorld(L).GetWorld()) {
        KestroLuaError(L, "physics.start() must be called before %s", "physics.RayCast()");
        return 0;
    }
    PhysicsWorld& world = GetPhysicsWorld(L);
    const float scale = world.GetPixelsPerMeter();
    const b2Vec2 from(ArgNumber(L, 1) / scale, ArgNumber(L, 2) / scale);
    const b2Vec2 to(ArgNumber(L, 3) / scale, ArgNumber(L, 4) / scale);
    // The kit asserts on a ray of no length; such a ray hits nothing.
    if (!PhysicsGuard::IsFinite(from) || !PhysicsGuard::IsFinite(to) || !((to - from).LengthSquared() > 0.0f)) {
        return 0;
    }
    // An absent behaviour name is passed on as null. lua_isstring also accepts numbers.
    RayCollector collector(RayCastBehaviourForName(lua_isstring(L, 5) ? lua_tostring(L, 5) : nullptr));
    world.GetWorld()->RayCast(&collector, from, to);
    std::vector<RayHit>& hits = collector.Hits();
    if (hits.empty()) {
        return 0;
    }
    lua_createtable(L, static_cast<int>(hits.size()), 0);
    for (size_t i = 0; i < hits.size(); ++i) {
        const RayHit& hit = hits[i];
        lua_createtable(L, 0, 4);
        LuaDisplayObjectProxyVTable::PushProxy(L, *hit.object);
        lua_setfield(L, -2, "object");
        // Only the point goes back to pixels. The normal is a direction, and the fraction is a
        // share of the ray's length, so neither is scaled.
        SetPair(L, "position", hit.point.x * scale, hit.point.y * scale);
        SetPair(L, "normal", hit.normal.x, hit.normal.y);
        lua_pushnumber(L, hit.fraction);
        lua_setfield(L, -2, "fraction");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Mirrors the incoming direction d about the normal with d - 2(d·n)n, which holds for a normal of
// length 1. From (0, 0) to a hit at (3, 4) with normal (0, -1), d·n is -4, r is (3, -4), and the
// result is (0.6, -0.8).
int LuaLibPhysics::reflectRay(lua_State* L) {
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2) || !lua_istable(L, 3)) {
        KestroLuaError(L, "physics.reflectRay() requires 3 parameters (number, number, table)");
        return 0;
    }
    // Reads one number of a nested table and leaves the stack as it was. A missing nested table
    // gives 0.
    auto field = [L](const char* table, const char* key) {
        lua_getfield(L, 3, table);
        float value = 0.0f;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, key);
            value = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return value;
    };
    const b2Vec2 start(ArgNumber(L, 1), ArgNumber(L, 2));
    const b2Vec2 position(field("position", "x"), field("position", "y"));
    const b2Vec2 normal(field("normal", "x"), field("normal", "y"));
    const b2Vec2 d = position - start;
    b2Vec2 r = d - 2.0f * b2Dot(d, normal) * normal;
    const float length = r.Length();
    // A nearly zero vector is returned unscaled, as dividing by its length would blow it up.
    if (length >= 1.0f / 8388608.0f) {
        r *= 1.0f / length;
    }
    lua_pushnumber(L, r.x);
    lua_pushnumber(L, r.y);
    return 2;
}

int LuaLibPhysics::queryRegion(lua_State* L) {
    for (int i = 1; i <= 4; ++i) {
        if (!lua_isnumber(L, i)) {
            KestroLuaError(L, "physics.queryRegion() requires 4 parameters (number, number, number, number)");
            return 0;
        }
    }
    if (!CheckWorld(L, "physics.queryRegion()")) {
        return 0;
    }
    PhysicsWorld& world = GetPhysicsWorld(L);
    const float scale = world.GetPixelsPerMeter();
    b2AABB box;
    box.lowerBound.Set(ArgNumber(L, 1) / scale, ArgNumber(L, 2) / scale);
    box.upperBound.Set(ArgNumber(L, 3) / scale, ArgNumber(L, 4) / scale);
    if (!PhysicsGuard::IsFinite(box.lowerBound) || !PhysicsGuard::IsFinite(box.upperBound)) {
        return 0;
    }
    RegionCollector collector;
    world.GetWorld()->QueryAABB(&collector, box);
    // Finding nothing returns no value, which Lua sees as nil rather than an empty table.
    if (collector.fObjects.empty()) {
        return 0;
    }
    lua_createtable(L, static_cast<int>(collector.fObjects.size()), 0);
    for (size_t i = 0; i < collector.fObjects.size(); ++i) {
        LuaDisplayObjectProxyVTable::PushProxy(L, *collector.fObjects[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

} // namespace Vun
