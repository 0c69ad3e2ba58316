/*
 * Runs trial versions of the kit's geometry and mass calculations and forwards a change when the
 * trial succeeds. SetPolygon welds points, wraps a hull with WrapHull and judges it with HasEdges
 * and TriangleFanArea, as SetBox judges a finished box. The body setters combine IsLocked and
 * HasSoundMass as the change needs. Nothing is stored between calls.
 */
#include "Vun_PhysicsGuard.h"

#include "Vun_ParticleSystem.h"

#include <cmath>

namespace Vun {

bool PhysicsGuard::IsFinite(float value) {
    return std::isfinite(value);
}

bool PhysicsGuard::IsFinite(const b2Vec2& value) {
    return std::isfinite(value.x) && std::isfinite(value.y);
}

namespace {

// The kit's gift wrapping over already welded points, with the same
// comparisons; the hull's indices into ps, or 0 when it runs away (which
// the kit would assert on).
int WrapHull(const b2Vec2* ps, int n, int* hull) {
    // The rightmost point, the lowest on a tie, is certain to be a corner of the hull.
    int i0 = 0;
    float x0 = ps[0].x;
    for (int i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int m = 0;
    int ih = i0;
    for (;;) {
        if (m >= b2_maxPolygonVertices) {
            return 0;
        }
        hull[m] = ih;
        int ie = 0;
        for (int j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            // A negative cross product means point j lies to the right of the current edge, so it
            // takes over as the next corner; the hull comes out counter-clockwise. For the unit
            // square (0, 0), (1, 0), (1, 1), (0, 1) the order is 1, 2, 3, 0.
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            if (c < 0.0f) {
                ie = j;
            }
            // Of points in line the farthest wins, which drops points in the middle of a side.
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) {
                ie = j;
            }
        }
        ++m;
        ih = ie;
        if (ie == i0) {
            break;
        }
    }
    return m;
}

// The area is signed: counter-clockwise corners give a positive value, clockwise ones a negative
// value. For the unit square the two middle terms add 0.5 each. At least one vertex is needed.
float TriangleFanArea(const b2Vec2* vs, int count) {
    const b2Vec2 s = vs[0];
    float area = 0.0f;
    for (int i = 0; i < count; ++i) {
        const b2Vec2 e1 = vs[i] - s;
        const b2Vec2 e2 = i + 1 < count ? vs[i + 1] - s : vs[0] - s;
        const float d = b2Cross(e1, e2);
        area += 0.5f * d;
    }
    return area;
}

bool HasEdges(const b2Vec2* vs, int count) {
    for (int i = 0; i < count; ++i) {
        const b2Vec2 edge = vs[i + 1 < count ? i + 1 : 0] - vs[i];
        // Written as a negated comparison so that a NaN length also fails.
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) {
            return false;
        }
    }
    return true;
}

} // namespace

float PhysicsGuard::KitPolygonArea(const b2PolygonShape& shape) {
    return TriangleFanArea(shape.m_vertices, shape.m_count);
}

bool PhysicsGuard::SetPolygon(b2PolygonShape& shape, const b2Vec2* points, int count) {
    const int n = count < b2_maxPolygonVertices ? count : b2_maxPolygonVertices;
    b2Vec2 ps[b2_maxPolygonVertices];
    int welded = 0;
    const float weld = kPolygonWeldDistance * kPolygonWeldDistance;
    for (int i = 0; i < n; ++i) {
        if (!IsFinite(points[i])) {
            return false;
        }
        bool unique = true;
        for (int j = 0; j < welded; ++j) {
            // A point is compared with those kept, not with dropped ones: at x of 0, 0.04 and 0.08
            // the second is dropped and the third stays, being 0.08 from the first.
            if (b2DistanceSquared(points[i], ps[j]) < weld) {
                unique = false;
                break;
            }
        }
        if (unique) {
            ps[welded++] = points[i];
        }
    }
    if (welded < 3) {
        return false;
    }
    int hull[b2_maxPolygonVertices];
    const int m = WrapHull(ps, welded, hull);
    if (m < 3) {
        return false;
    }
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int i = 0; i < m; ++i) {
        vs[i] = ps[hull[i]];
    }
    if (!HasEdges(vs, m) || !(TriangleFanArea(vs, m) > kMinPolygonArea)) {
        return false;
    }
    // The kit welds more finely and wraps the same points the same way.
    shape.Set(ps, welded);
    return true;
}

bool PhysicsGuard::SetBox(b2PolygonShape& shape, float hx, float hy, const b2Vec2& centre, float angle) {
    if (!IsFinite(hx) || !IsFinite(hy) || !IsFinite(centre) || !IsFinite(angle)) {
        return false;
    }
    // Built in a separate shape, so the caller's stays as it was on failure. A zero half size
    // leaves corners that coincide, and one negative half size turns the corners clockwise; both
    // are refused.
    b2PolygonShape box;
    box.SetAsBox(hx, hy, centre, angle);
    if (!HasEdges(box.m_vertices, box.m_count) || !(KitPolygonArea(box) > kMinPolygonArea)) {
        return false;
    }
    shape = box;
    return true;
}

bool PhysicsGuard::WeldChain(std::vector<b2Vec2>& points, bool loop) {
    const float slop = b2_linearSlop * b2_linearSlop;
    std::vector<b2Vec2> kept;
    kept.reserve(points.size());
    for (const b2Vec2& p : points) {
        if (!IsFinite(p)) {
            return false;
        }
        if (kept.empty() || b2DistanceSquared(kept.back(), p) > slop) {
            kept.push_back(p);
        }
    }
    if (loop) {
        // One point is left even if the whole loop lies within the slop, so a true result does not
        // promise enough points for a chain.
        while (kept.size() > 1 && !(b2DistanceSquared(kept.back(), kept.front()) > slop)) {
            kept.pop_back();
        }
    }
    points.swap(kept);
    return true;
}

bool PhysicsGuard::HasSoundMass(const b2Body& body, bool fixedRotation) {
    if (fixedRotation) {
        return true;
    }
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetDensity() == 0.0f) {
            continue;
        }
        b2MassData data;
        f->GetMassData(&data);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    }
    if (mass > 0.0f) {
        centre *= 1.0f / mass;
    }
    if (inertia > 0.0f) {
        // Moves the inertia from the body's origin to the centre of mass. With mass 2, centre (3,
        // 0) and inertia 18.5 the rest is 0.5, which is usable; rounding that left 18 would give 0
        // and a refusal.
        inertia -= mass * b2Dot(centre, centre);
        return inertia > 0.0f;
    }
    // NaN inertia skips the kit's check as it skips this one.
    return true;
}

bool PhysicsGuard::IsLocked(const b2Body& body) {
    const b2World* world = const_cast<b2Body&>(body).GetWorld();
    if (world->IsLocked()) {
        return true;
    }
    // Particle collision events come while the particles are solved, with
    // the particles' view of the bodies still in use.
    const Particles::ParticleWorld* particles = Particles::ParticleWorld::Find(world);
    return particles && particles->IsSolving();
}

bool PhysicsGuard::SetType(b2Body& body, b2BodyType type) {
    if (IsLocked(body)) {
        return false;
    }
    // Static and kinematic bodies get no rotational inertia from their fixtures, so the mass test
    // applies just to a change to dynamic.
    if (type == b2_dynamicBody && !HasSoundMass(body, body.IsFixedRotation())) {
        return false;
    }
    body.SetType(type);
    return true;
}

bool PhysicsGuard::SetTransform(b2Body& body, const b2Vec2& position, float angle) {
    if (IsLocked(body) || !IsFinite(position) || !IsFinite(angle)) {
        return false;
    }
    body.SetTransform(position, angle);
    return true;
}

bool PhysicsGuard::SetEnabled(b2Body& body, bool on) {
    if (IsLocked(body)) {
        return false;
    }
    body.SetEnabled(on);
    return true;
}

bool PhysicsGuard::SetFixedRotation(b2Body& body, bool on) {
    // Judged with the new setting rather than the body's current one; fixing the rotation passes
    // at once.
    if (body.GetType() == b2_dynamicBody && !HasSoundMass(body, on)) {
        return false;
    }
    body.SetFixedRotation(on);
    return true;
}

bool PhysicsGuard::ResetMassData(b2Body& body) {
    if (body.GetType() == b2_dynamicBody && !HasSoundMass(body, body.IsFixedRotation())) {
        return false;
    }
    body.ResetMassData();
    return true;
}

} // namespace Vun
