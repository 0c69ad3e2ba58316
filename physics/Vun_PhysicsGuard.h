// The one door through which script-supplied values and calls that may come
// while the world is locked reach the physics kit. The kit's checks are
// assertions that end the process; these answer false instead, so the caller
// can report the refusal to the script.
//
// Polygon, box and mass checks repeat the kit's own arithmetic (same
// operations in the same order), so "accepted here" means "accepted there".
#pragma once

#include <box2d/box2d.h>

#include <vector>

namespace Vun {

class PhysicsGuard {
public:
    // Points closer than this are one point of a polygon (0.05 m).
    static constexpr float kPolygonWeldDistance = 0.05f;
    // Smallest polygon area kept, in square metres.
    static constexpr float kMinPolygonArea = b2_linearSlop * b2_linearSlop;

    static bool IsFinite(float value);
    static bool IsFinite(const b2Vec2& value);

    // The convex hull of the first b2_maxPolygonVertices points, weld
    // distance kPolygonWeldDistance; false (shape untouched) when no hull
    // with area remains or a point is not finite.
    static bool SetPolygon(b2PolygonShape& shape, const b2Vec2* points, int count);
    // A box of half sizes hx, hy centred at centre, turned by angle; false
    // when it has no area or a value is not finite.
    static bool SetBox(b2PolygonShape& shape, float hx, float hy, const b2Vec2& centre, float angle);
    // Drops the points closer than the kit allows to the one before (and,
    // for a loop, the last point too close to the first). False when a point
    // is not finite.
    static bool WeldChain(std::vector<b2Vec2>& points, bool loop);
    // A polygon's area as the kit's mass computation finds it.
    static float KitPolygonArea(const b2PolygonShape& shape);

    // True when a dynamic body with these fixtures gets a usable rotational
    // inertia (the kit aborts when the inertia about the centre of mass
    // comes out <= 0, which rounding gives small shapes far from the body's
    // origin), or when its rotation is fixed.
    static bool HasSoundMass(const b2Body& body, bool fixedRotation);

    // Each false when the world is locked (nothing changed) or, where a
    // value is taken, when the change would make the kit abort.
    static bool SetType(b2Body& body, b2BodyType type);
    static bool SetTransform(b2Body& body, const b2Vec2& position, float angle);
    static bool SetEnabled(b2Body& body, bool on);
    static bool SetFixedRotation(b2Body& body, bool on);
    static bool ResetMassData(b2Body& body);
    static bool IsLocked(const b2Body& body);
};

} // namespace Vun
