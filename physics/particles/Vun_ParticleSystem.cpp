/*
 * Simulates particles as soft discs that push, drag and pull their neighbours and collide with
 * Box2D fixtures. ParticleWorld owns the systems and solves them one after another; Solve ages and
 * compacts the particles, finds contacts through the grid, changes velocities pass by pass and
 * moves positions last. Touches found on the way are queued, then reported by SendContactEvents
 * while the world still counts as locked. Particle data lies in parallel arrays; compaction shifts
 * indices but keeps their order, so ascending identities lead from a stored touch back to its
 * particle.
 */
#include "Vun_ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Vun {
namespace Particles {

namespace {

// Neighbour weights below this add no pressure; above the maximum they add
// no more (a crowd squeezed into one spot must not blow apart).
constexpr float kMinPressureWeight = 1.0f;
constexpr float kMaxPressureWeight = 5.0f;
// Powder pushes apart once two grains overlap by more than this weight.
constexpr float kPowderWeight = 0.25f;
// Fraction of the critical velocity a full-weight contact of repulsive or
// tense particles adds.
constexpr float kRepulsiveScale = 0.25f;
constexpr float kTensionScale = 0.25f;
// A particle counts as touching a fixture up to this far beyond its radius
// (in radii), so one resting on a floor does not flicker between touching
// and not.
constexpr float kTouchSlop = 0.05f;
// Passes over the fixtures near each particle to keep it out of all of
// them.
constexpr int kBodyCollisionPasses = 3;

// Lets code that holds only a b2World find its particle world. The map owns nothing: ParticleWorld
// enters itself on construction and leaves on destruction.
std::unordered_map<const b2World*, ParticleWorld*>& Registry() {
    static std::unordered_map<const b2World*, ParticleWorld*> registry;
    return registry;
}

bool IsFinite(const b2Vec2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Projects p onto the line through a and b and clamps to the ends. For a = (0, 0), b = (4, 0) and
// p = (6, 3), t is 24 / 16 = 1.5, cut to 1, which gives b. A segment of no length yields a.
b2Vec2 ClosestOnSegment(const b2Vec2& p, const b2Vec2& a, const b2Vec2& b) {
    const b2Vec2 ab = b - a;
    const float length = b2Dot(ab, ab);
    float t = length > 0.0f ? b2Dot(p - a, ab) / length : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + t * ab;
}

// Distance from a local point to a segment with a skin, and the normal away
// from it; a point on the segment takes the segment's own normal.
void SegmentDistance(const b2Vec2& p, const b2Vec2& a, const b2Vec2& b, float skin, float& distance,
                     b2Vec2& normal) {
    const b2Vec2 closest = ClosestOnSegment(p, a, b);
    b2Vec2 d = p - closest;
    const float length = d.Length();
    if (length > b2_epsilon) {
        normal = (1.0f / length) * d;
    } else {
        b2Vec2 edge = b - a;
        // This is the side Faces treats as the front, and the outer side of a polygon wound as
        // Box2D winds it.
        normal = b2Vec2(edge.y, -edge.x);
        if (normal.Normalize() < b2_epsilon) {
            // A segment too short to have a direction still needs a unit normal; this one points
            // against the world's default gravity.
            normal.Set(0.0f, -1.0f);
        }
    }
    distance = length - skin;
}

// Signed distance from p to the surface of a fixture's child (negative
// inside) and the normal pointing out of it at the nearest point, both in
// world coordinates.
bool ShapeDistance(const b2Shape& shape, const b2Transform& xf, int32_t child, const b2Vec2& p, float& distance,
                   b2Vec2& normal) {
    // On false the outputs may be unset, so callers must skip the shape.
    switch (shape.GetType()) {
    case b2Shape::e_circle: {
        const auto& circle = static_cast<const b2CircleShape&>(shape);
        const b2Vec2 d = p - b2Mul(xf, circle.m_p);
        const float length = d.Length();
        normal = length > b2_epsilon ? (1.0f / length) * d : b2Vec2(0.0f, -1.0f);
        distance = length - circle.m_radius;
        return true;
    }
    case b2Shape::e_edge: {
        const auto& edge = static_cast<const b2EdgeShape&>(shape);
        b2Vec2 local;
        // The distance is worked out in the body's own space. The normal then needs only the
        // rotation, as a direction has no position.
        SegmentDistance(b2MulT(xf, p), edge.m_vertex1, edge.m_vertex2, edge.m_radius, distance, local);
        normal = b2Mul(xf.q, local);
        return true;
    }
    case b2Shape::e_chain: {
        b2EdgeShape edge;
        // Chains store only vertices, so the child is rebuilt as a temporary edge.
        static_cast<const b2ChainShape&>(shape).GetChildEdge(&edge, child);
        b2Vec2 local;
        SegmentDistance(b2MulT(xf, p), edge.m_vertex1, edge.m_vertex2, edge.m_radius, distance, local);
        normal = b2Mul(xf.q, local);
        return true;
    }
    case b2Shape::e_polygon: {
        const auto& polygon = static_cast<const b2PolygonShape&>(shape);
        const int32_t n = polygon.m_count;
        if (n < 3) {
            return false;
        }
        const b2Vec2 local = b2MulT(xf, p);
        float maxSeparation = -b2_maxFloat;
        int32_t face = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The largest separation decides: any positive one means p is outside, and if all are
            // negative the largest names the nearest face. In a box of half width 1, the point
            // (0.5, 0) gets -0.5 from the right face and -1 or less from the others.
            const float s = b2Dot(polygon.m_normals[i], local - polygon.m_vertices[i]);
            if (s > maxSeparation) {
                maxSeparation = s;
                face = i;
            }
        }
        // A point outside takes the nearest edge's normal instead, unless
        // every edge's distance overflows: then the face's stands.
        b2Vec2 localNormal = polygon.m_normals[face];
        if (maxSeparation <= 0.0f) {
            distance = maxSeparation - polygon.m_radius;
        } else {
            // Beyond a corner the face planes understate the distance. From a corner at (1, 1) to
            // the point (4, 5) the best face says 4, while the corner is 5 away, so every edge is
            // measured as a segment.
            distance = b2_maxFloat;
            for (int32_t i = 0; i < n; ++i) {
                float d;
                b2Vec2 edgeNormal;
                SegmentDistance(local, polygon.m_vertices[i], polygon.m_vertices[(i + 1) % n], polygon.m_radius, d,
                                edgeNormal);
                if (d < distance) {
                    distance = d;
                    localNormal = edgeNormal;
                }
            }
        }
        normal = b2Mul(xf.q, localNormal);
        return true;
    }
    default:
        return false;
    }
}

// A one-sided edge (a chain's child) holds off only what is in front of it,
// as it does for rigid bodies: p (world) behind it passes.
bool Faces(const b2Shape& shape, const b2Transform& xf, int32_t child, const b2Vec2& p) {
    b2EdgeShape edge;
    if (shape.GetType() == b2Shape::e_chain) {
        static_cast<const b2ChainShape&>(shape).GetChildEdge(&edge, child);
    } else if (shape.GetType() == b2Shape::e_edge) {
        edge = static_cast<const b2EdgeShape&>(shape);
    } else {
        return true;
    }
    if (!edge.m_oneSided) {
        return true;
    }
    const b2Vec2 e = edge.m_vertex2 - edge.m_vertex1;
    // For an edge from (0, 0) to (1, 0) the front direction is (0, -1), so points with negative y
    // are in front. A point exactly on the line counts as in front too.
    return b2Dot(b2Vec2(e.y, -e.x), b2MulT(xf, p) - edge.m_vertex1) >= 0.0f;
}

// The distance a step from `from` to `to` ends at from the surface of a
// fixture's child, and the normal to hold the particle off by. A step that
// starts outside and ends inside, or nearer the far side (through an edge,
// a circle or polygon thinner than the step, or past the corner where two
// fixtures meet), is measured against the surface it started at: the
// nearest face at its end may lead out the wrong side.
bool StepDistance(const b2Shape& shape, const b2Transform& xf, int32_t child, const b2Vec2& from, const b2Vec2& to,
                  float& distance, b2Vec2& normal) {
    float startDistance;
    b2Vec2 startNormal;
    // Facing is judged at the start of the step, not its end. A particle that crosses a one-sided
    // edge from the front is therefore still stopped.
    if (!Faces(shape, xf, child, from) || !ShapeDistance(shape, xf, child, to, distance, normal) ||
        !ShapeDistance(shape, xf, child, from, startDistance, startNormal)) {
        return false;
    }
    // With a skinless floor edge at y = 0, a step from y = -1 to y = 0.5 ends 0.5 away on the far
    // side, with opposed normals. Measured from the surface it started at, the distance becomes
    // -0.5 along (0, -1), so the particle is pushed back to its own side.
    if (startDistance >= 0.0f && (distance < 0.0f || b2Dot(startNormal, normal) < 0.0f)) {
        const b2Vec2 surface = from - startDistance * startNormal;
        distance = b2Dot(to - surface, startNormal);
        normal = startNormal;
    }
    return true;
}

// Gathers the solid fixtures of a box query. Sensors are left out, so particles neither collide
// with them nor report touching them; returning true keeps the query going.
class FixtureCollector : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) {
            fFixtures.push_back(fixture);
        }
        return true;
    }
    std::vector<b2Fixture*> fFixtures;
};

uint8_t MixByte(uint8_t from, uint8_t to, float amount) {
    const float value = static_cast<float>(from) + amount * (static_cast<float>(to) - static_cast<float>(from));
    // The clamp keeps the conversion in range, and adding 0.5 makes the truncating cast round.
    // Mixing 100 towards 200 by 0.25 gives 125.
    return static_cast<uint8_t>(value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value + 0.5f));
}

} // namespace

// ---------------------------------------------------------------------------
// ParticleGrid

void ParticleGrid::Build(const b2Vec2* positions, int32_t count, float cellSize) {
    // Sorts the particles by hash bucket with a counting sort: count per bucket, sum the counts
    // into start offsets, then deal out the indices. Different cells can share a bucket, so each
    // particle's cell is kept as well.
    fInverseCell = cellSize > 0.0f ? 1.0f / cellSize : 1.0f;
    fCount = count;
    uint32_t buckets = 64;
    // The bucket count is a power of two, so a mask can stand in for a modulo, and at least twice
    // the particle count to keep buckets short. For 100 particles it grows from 64 to 256.
    while (buckets < 2u * static_cast<uint32_t>(count)) {
        buckets <<= 1;
    }
    fMask = buckets - 1;
    fCellX.resize(static_cast<size_t>(count));
    fCellY.resize(static_cast<size_t>(count));
    fOrder.resize(static_cast<size_t>(count));
    // One entry more than there are buckets, so that bucket b always ends at fStart[b + 1], even
    // the last.
    fStart.assign(buckets + 1, 0);
    std::vector<uint32_t>& bucketOf = fBucketOf;
    bucketOf.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t cx = Cell(positions[i].x);
        const int32_t cy = Cell(positions[i].y);
        fCellX[static_cast<size_t>(i)] = cx;
        fCellY[static_cast<size_t>(i)] = cy;
        const uint32_t bucket = Bucket(cx, cy);
        bucketOf[static_cast<size_t>(i)] = bucket;
        // Counting one place ahead makes the running sum below give starts. Counts of 2, 0 and 3
        // are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
        ++fStart[bucket + 1];
    }
    for (uint32_t b = 0; b < buckets; ++b) {
        fStart[b + 1] += fStart[b];
    }
    std::vector<uint32_t>& fill = fFill;
    // The write positions advance while dealing, so they are a copy and fStart keeps the starts.
    fill.assign(fStart.begin(), fStart.end() - 1);
    for (int32_t i = 0; i < count; ++i) {
        fOrder[fill[bucketOf[static_cast<size_t>(i)]]++] = i;
    }
    // Cells and positions are copied in bucket order, so walking a bucket reads neighbouring
    // memory.
    fSortedCellX.resize(static_cast<size_t>(count));
    fSortedCellY.resize(static_cast<size_t>(count));
    fSortedPositions.resize(static_cast<size_t>(count));
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        const auto i = static_cast<size_t>(fOrder[k]);
        fSortedCellX[k] = fCellX[i];
        fSortedCellY[k] = fCellY[i];
        fSortedPositions[k] = positions[i];
    }
}

// ---------------------------------------------------------------------------
// ParticleSystem

ParticleSystem::ParticleSystem(ParticleWorld& world, const ParticleSystemDef& def)
    : fWorld(world), fDef(def), fDiameter(2.0f * def.radius) {
    // Written as a negated comparison so that NaN is caught along with zero and negative radii.
    // Radius and diameter must change together.
    if (!(fDef.radius > 0.0f) || !std::isfinite(fDef.radius)) {
        fDef.radius = 1.0f;
        fDiameter = 2.0f;
    }
    // CreateParticle divides by the granularity, so it has to be positive.
    if (!(fDef.lifetimeGranularity > 0.0f)) {
        fDef.lifetimeGranularity = 0.01f;
    }
    // Zero stands for no limit.
    fDef.maxCount = fDef.maxCount > 0 ? fDef.maxCount : 0;
}

ParticleSystem::~ParticleSystem() = default;

void ParticleSystem::SetDensity(float density) {
    fDef.density = density;
}

// A radius that is not positive and finite is ignored and the old one stays.
void ParticleSystem::SetRadius(float radius) {
    if (radius > 0.0f && std::isfinite(radius)) {
        fDef.radius = radius;
        fDiameter = 2.0f * radius;
    }
}

// Each particle stands for a square whose side is the default spacing of a group, 0.75 of a
// diameter. With radius 1 and density 2 that is 1.5 * 1.5 * 2 = 4.5.
float ParticleSystem::GetParticleMass() const {
    const float stride = 0.75f * fDiameter;
    return stride * stride * fDef.density;
}

// Grows all the parallel arrays together by doubling from 256, so a request for 300 gives 512.
// Growth may move the storage, which ends the life of any buffer pointer taken earlier.
bool ParticleSystem::Reserve(int32_t count) {
    if (count <= fCapacity) {
        return true;
    }
    int32_t capacity = fCapacity > 0 ? fCapacity : 256;
    while (capacity < count) {
        // Stops before doubling could overflow the 32-bit count.
        if (capacity > (1 << 29)) {
            return false;
        }
        capacity *= 2;
    }
    const auto size = static_cast<size_t>(capacity);
    fPositions.resize(size);
    fVelocities.resize(size);
    fForces.resize(size);
    fColors.resize(size);
    fUserData.resize(size);
    fFlags.resize(size);
    fLifetimes.resize(size);
    fIds.resize(size);
    fGroupOf.resize(size);
    fCapacity = capacity;
    return true;
}

int32_t ParticleSystem::OldestParticle() const {
    // Identities ascend with the index: the first living particle is the
    // oldest.
    for (int32_t i = 0; i < fCount; ++i) {
        if ((fFlags[static_cast<size_t>(i)] & kZombieParticle) == 0) {
            return i;
        }
    }
    return kInvalidParticleIndex;
}

// Refused while the world is locked, because Solve and the event dispatch work on these arrays and
// a growth or compaction would move them. An invalid index tells the caller that nothing was made.
int32_t ParticleSystem::CreateParticle(const ParticleDef& def) {
    if (fWorld.IsLocked() || fDestroyPending || !IsFinite(def.position) || !IsFinite(def.velocity)) {
        return kInvalidParticleIndex;
    }
    // A full system that destroys by age gives up its oldest living particle at once. With a limit
    // of 3, particles 1 and 2 move down to 0 and 1 and the new one becomes 2, so indices held by
    // callers go stale.
    if (fDef.maxCount > 0 && fCount >= fDef.maxCount) {
        if (!fDef.destroyByAge) {
            return kInvalidParticleIndex;
        }
        const int32_t oldest = OldestParticle();
        if (oldest < 0) {
            return kInvalidParticleIndex;
        }
        std::vector<bool> doomed(static_cast<size_t>(fCount), false);
        doomed[static_cast<size_t>(oldest)] = true;
        DestroyNow(doomed);
    }
    if (!Reserve(fCount + 1)) {
        return kInvalidParticleIndex;
    }
    const int32_t index = fCount++;
    const auto i = static_cast<size_t>(index);
    fPositions[i] = def.position;
    fVelocities[i] = def.velocity;
    fForces[i].SetZero();
    fColors[i] = def.color;
    fUserData[i] = def.userData;
    fFlags[i] = def.flags;
    // The union of flags lets Solve skip whole passes. It may name flags no particle has any more
    // until RemoveZombies works it out again.
    fAllFlags |= def.flags;
    float lifetime = def.lifetime > 0.0f && std::isfinite(def.lifetime) ? def.lifetime : 0.0f;
    if (lifetime > 0.0f) {
        // Lifetimes run out on the granularity's beat.
        const float g = fDef.lifetimeGranularity;
        // Rounds up to whole beats, and to one at least: with a granularity of 0.01, 0.025 becomes
        // 0.03. A stored lifetime of 0 means the particle never expires.
        lifetime = std::max(g, std::ceil(lifetime / g) * g);
    }
    fLifetimes[i] = lifetime;
    fIds[i] = fNextId++;
    fGroupOf[i] = -1;
    return index;
}

// Fills each shape with a square lattice of particles. The group's number is its place in fGroups,
// and it is handed out even if no lattice point falls inside a shape.
int32_t ParticleSystem::CreateParticleGroup(const ParticleGroupDef& def) {
    if (fWorld.IsLocked() || fDestroyPending || !IsFinite(def.position) || !std::isfinite(def.angle)) {
        return -1;
    }
    const auto group = static_cast<int32_t>(fGroups.size());
    fGroups.push_back(Group{def.groupFlags, def.strength, def.userData});
    fHasRigidGroup = fHasRigidGroup || (def.groupFlags & kRigidParticleGroup) != 0;
    const float stride = def.stride > 0.0f && std::isfinite(def.stride) ? def.stride : 0.75f * fDiameter;
    const b2Transform xf(def.position, b2Rot(def.angle));
    const int32_t first = fCount;
    b2Transform identity;
    identity.SetIdentity();
    for (int32_t s = 0; s < def.shapeCount; ++s) {
        const b2Shape* shape = def.shapes ? def.shapes[s] : nullptr;
        if (!shape) {
            continue;
        }
        b2AABB box;
        // Shapes are measured and filled in the group's own space; xf then turns and moves each
        // point into the world.
        shape->ComputeAABB(&box, identity, 0);
        if (!IsFinite(box.lowerBound) || !IsFinite(box.upperBound)) {
            continue;
        }
        // A lattice that would not fit in memory is not attempted.
        const double cells = (static_cast<double>(box.upperBound.x - box.lowerBound.x) / stride + 1.0) *
                             (static_cast<double>(box.upperBound.y - box.lowerBound.y) / stride + 1.0);
        if (cells > 4.0e6) {
            continue;
        }
        // Starting on a multiple of the stride puts all shapes of the group on one common lattice.
        // With a lower bound of -1 and a stride of 0.75 the first line is at -1.5, and TestPoint
        // drops whatever lies outside.
        for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride) {
            for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
                const b2Vec2 local(x, y);
                if (!shape->TestPoint(identity, local)) {
                    continue;
                }
                ParticleDef particle;
                particle.flags = def.flags;
                particle.position = b2Mul(xf, local);
                const b2Vec2 r = particle.position - def.position;
                // Adds the speed of turning about the group's origin: an angular velocity of 2 at
                // offset (1, 0) contributes (0, 2).
                particle.velocity = def.linearVelocity + b2Cross(def.angularVelocity, r);
                particle.color = def.color;
                particle.lifetime = def.lifetime;
                particle.userData = def.userData;
                const int32_t index = CreateParticle(particle);
                if (index < 0) {
                    break;
                }
                fGroupOf[static_cast<size_t>(index)] = group;
            }
        }
    }
    // Springy groups remember their neighbours' distances as rest lengths.
    if ((def.flags & (kSpringParticle | kElasticParticle)) != 0 && fCount > first) {
        // When both flags are set, the spring strength wins over the elastic one.
        const float strength = (def.flags & kSpringParticle) ? fDef.springStrength : fDef.elasticStrength;
        ParticleGrid grid;
        // The grid sees only the particles from first on, so the pairs it yields count from there
        // and first is added back. At the default stride side neighbours are 0.75 of a diameter
        // apart and get springs, while diagonal ones, at about 1.06, do not.
        grid.Build(fPositions.data() + first, fCount - first, fDiameter);
        grid.ForEachPair(fDiameter, [&](int32_t a, int32_t b, const b2Vec2&, float d) {
            fSprings.push_back(Spring{first + a, first + b, d, strength * def.strength});
        });
    }
    return group;
}

// Only marks the particle, so no index moves and the call is allowed during a step. The next Solve
// that runs removes it.
void ParticleSystem::DestroyParticle(int32_t index) {
    if (index >= 0 && index < fCount) {
        fFlags[static_cast<size_t>(index)] |= kZombieParticle;
        fAllFlags |= kZombieParticle;
    }
}

// Unlike DestroyParticle this compacts the arrays immediately, hence the lock check. Particles are
// judged by their centres alone.
int32_t ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf, bool) {
    if (fWorld.IsLocked() || fCount == 0) {
        return 0;
    }
    std::vector<bool> doomed(static_cast<size_t>(fCount), false);
    int32_t destroyed = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        if (shape.TestPoint(xf, fPositions[static_cast<size_t>(i)])) {
            doomed[static_cast<size_t>(i)] = true;
            ++destroyed;
        }
    }
    if (destroyed > 0) {
        DestroyNow(doomed);
    }
    return destroyed;
}

// Closes the gaps while keeping the survivors in order, which IndexOf and OldestParticle depend
// on. doomed must have one entry per particle. Dooming 1 out of 0 to 3 maps 0, 2 and 3 to 0, 1 and
// 2, and indices held elsewhere become stale.
void ParticleSystem::DestroyNow(const std::vector<bool>& doomed) {
    std::vector<int32_t> newIndex(static_cast<size_t>(fCount), kInvalidParticleIndex);
    int32_t kept = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        const auto from = static_cast<size_t>(i);
        if (doomed[from]) {
            continue;
        }
        const auto to = static_cast<size_t>(kept);
        if (to != from) {
            fPositions[to] = fPositions[from];
            fVelocities[to] = fVelocities[from];
            fForces[to] = fForces[from];
            fColors[to] = fColors[from];
            fUserData[to] = fUserData[from];
            fFlags[to] = fFlags[from];
            fLifetimes[to] = fLifetimes[from];
            fIds[to] = fIds[from];
            fGroupOf[to] = fGroupOf[from];
        }
        newIndex[from] = kept++;
    }
    fCount = kept;
    // Springs follow their particles, or go with them.
    size_t springs = 0;
    // Filtered in place: the write position never overtakes the spring being read.
    for (const Spring& spring : fSprings) {
        const int32_t a = newIndex[static_cast<size_t>(spring.a)];
        const int32_t b = newIndex[static_cast<size_t>(spring.b)];
        if (a >= 0 && b >= 0) {
            fSprings[springs++] = Spring{a, b, spring.rest, spring.strength};
        }
    }
    fSprings.resize(springs);
    // A destroyed particle stops touching without a report: no index is
    // left to report it with, and none may name another particle.
    fTouches.erase(std::remove_if(fTouches.begin(), fTouches.end(),
                                  [this](const TouchKey& key) { return IndexOf(key.id) < 0; }),
                   fTouches.end());
}

int32_t ParticleSystem::IndexOf(uint32_t id) const {
    // Particles keep their creation order through every compaction, so
    // identities ascend with the index.
    const auto begin = fIds.begin();
    // The arrays are sized to the capacity, so the search must stop at fCount; identities beyond
    // it are leftovers.
    const auto end = begin + fCount;
    const auto found = std::lower_bound(begin, end, id);
    return found != end && *found == id ? static_cast<int32_t>(found - begin) : kInvalidParticleIndex;
}

// Replaces the whole flag word, so a caller who wants to add a flag must pass the old ones too.
void ParticleSystem::SetParticleFlags(int32_t index, uint32_t flags) {
    if (index >= 0 && index < fCount) {
        fFlags[static_cast<size_t>(index)] = flags;
        fAllFlags |= flags;
    }
}

float ParticleSystem::GetParticleLifetime(int32_t index) const {
    return index >= 0 && index < fCount ? fLifetimes[static_cast<size_t>(index)] : 0.0f;
}

uint32_t ParticleSystem::GetGroupFlags(int32_t group) const {
    return group >= 0 && group < GetGroupCount() ? fGroups[static_cast<size_t>(group)].flags : 0;
}

int32_t ParticleSystem::GetParticleGroup(int32_t index) const {
    return index >= 0 && index < fCount ? fGroupOf[static_cast<size_t>(index)] : -1;
}

// Forces add up until the next Solve applies and clears them.
void ParticleSystem::ParticleApplyForce(int32_t index, const b2Vec2& force) {
    if (index >= 0 && index < fCount && IsFinite(force)) {
        fForces[static_cast<size_t>(index)] += force;
    }
}

// Acts on the half-open range from first to last, clamped to the living indices. An impulse of 6
// on three particles of mass 1 changes each velocity by 2.
void ParticleSystem::ApplyLinearImpulse(int32_t first, int32_t last, const b2Vec2& impulse) {
    first = std::max(first, 0);
    last = std::min(last, fCount);
    if (first >= last || !IsFinite(impulse)) {
        return;
    }
    // The impulse is shared by the particles it acts on.
    const float mass = GetParticleMass() * static_cast<float>(last - first);
    // A density of zero or NaN leaves no usable mass to divide by.
    if (!(mass > 0.0f)) {
        return;
    }
    const b2Vec2 dv = (1.0f / mass) * impulse;
    for (int32_t i = first; i < last; ++i) {
        fVelocities[static_cast<size_t>(i)] += dv;
    }
}

// Clears the spare slots as well. DestroyParticleSystem uses it so that a system awaiting
// destruction no longer leads to its display object.
void ParticleSystem::ClearUserData() {
    std::fill(fUserData.begin(), fUserData.end(), nullptr);
}

// Tests centres only, with the box's edges included, in index order; the callback returns false to
// stop.
void ParticleSystem::QueryAABB(ParticleQueryCallback& callback, const b2AABB& box) const {
    for (int32_t i = 0; i < fCount; ++i) {
        const b2Vec2& p = fPositions[static_cast<size_t>(i)];
        if (p.x >= box.lowerBound.x && p.x <= box.upperBound.x && p.y >= box.lowerBound.y &&
            p.y <= box.upperBound.y) {
            if (!callback.ReportParticle(*this, i)) {
                return;
            }
        }
    }
}

void ParticleSystem::RayCast(ParticleRayCastCallback& callback, const b2Vec2& from, const b2Vec2& to) const {
    const b2Vec2 d = to - from;
    const float dd = b2Dot(d, d);
    // A ray without length has no direction, and dd is a divisor below.
    if (!(dd > 0.0f) || !std::isfinite(dd)) {
        return;
    }
    const float radius = GetRadius();
    float maxFraction = 1.0f;
    for (int32_t i = 0; i < fCount; ++i) {
        // The ray's entry into the particle's circle: from + t d with
        // |from + t d - p| = radius, the smaller root.
        const b2Vec2 s = from - fPositions[static_cast<size_t>(i)];
        // Half the usual linear term, so the factors 2 and 4 drop out of the formula. For a ray
        // from (0, 0) to (10, 0) and a particle of radius 1 at (5, 0), b is -50, c is 24 and the
        // discriminant 100, so t = (50 - 10) / 100 = 0.4.
        const float b = b2Dot(s, d);
        const float c = b2Dot(s, s) - radius * radius;
        const float discriminant = b * b - dd * c;
        if (c <= 0.0f || b >= 0.0f || discriminant < 0.0f) {
            // Starting inside, heading away or passing by: no entry.
            continue;
        }
        const float t = (-b - std::sqrt(discriminant)) / dd;
        if (t < 0.0f || t > maxFraction) {
            continue;
        }
        const b2Vec2 point = from + t * d;
        b2Vec2 normal = point - fPositions[static_cast<size_t>(i)];
        normal.Normalize();
        // Hits arrive in index order, not by distance. An answer of 0 ends the cast, a smaller
        // positive fraction shortens the ray for the particles still to come, and other answers
        // leave it as it is.
        const float answer = callback.ReportParticle(*this, i, point, normal, t);
        if (answer == 0.0f) {
            return;
        }
        if (answer > 0.0f && answer < maxFraction) {
            maxFraction = answer;
        }
    }
}

// ---------------------------------------------------------------------------
// The step

void ParticleSystem::AgeParticles(float dt) {
    bool expired = false;
    for (int32_t i = 0; i < fCount; ++i) {
        float& lifetime = fLifetimes[static_cast<size_t>(i)];
        // A lifetime of 0 means no limit, so such particles are passed over.
        if (lifetime > 0.0f) {
            lifetime -= dt;
            if (lifetime <= 0.0f) {
                lifetime = 0.0f;
                if (fDef.destroyByAge) {
                    fFlags[static_cast<size_t>(i)] |= kZombieParticle;
                    expired = true;
                } else {
                    // Out of time but kept: it stays, without a lifetime.
                    lifetime = 0.0f;
                }
            }
        }
    }
    if (expired) {
        fAllFlags |= kZombieParticle;
    }
}

// Compacts the marked particles away and rebuilds the union of flags from the survivors. The mark
// may be in the union though no particle carries it, if SetParticleFlags overwrote it; then only
// the union is renewed.
void ParticleSystem::RemoveZombies() {
    if ((fAllFlags & kZombieParticle) == 0) {
        return;
    }
    std::vector<bool> doomed(static_cast<size_t>(fCount), false);
    bool any = false;
    uint32_t all = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        const uint32_t flags = fFlags[static_cast<size_t>(i)];
        if (flags & kZombieParticle) {
            doomed[static_cast<size_t>(i)] = true;
            any = true;
        } else {
            all |= flags;
        }
    }
    if (any) {
        DestroyNow(doomed);
    }
    fAllFlags = all;
}

// A contact's weight runs from 1 for particles in the same spot down to 0 at one diameter; with a
// diameter of 2, a distance of 0.5 weighs 0.75. The normal points from a to b, and coincident
// particles get a fixed one so they can still part.
void ParticleSystem::FindContacts() {
    fContacts.clear();
    fGrid.Build(fPositions.data(), fCount, fDiameter);
    const float inverseDiameter = 1.0f / fDiameter;
    fGrid.ForEachPair(fDiameter, [this, inverseDiameter](int32_t a, int32_t b, const b2Vec2& d,
                                                                             float distance) {
        Contact contact;
        contact.a = a;
        contact.b = b;
        contact.weight = 1.0f - distance * inverseDiameter;
        contact.normal = distance > b2_epsilon ? (1.0f / distance) * d : b2Vec2(0.0f, 1.0f);
        fContacts.push_back(contact);
    });
}

// Narrows down in two stages: one world query around all particles finds the fixtures, then the
// grid finds the particles near each child shape. FindContacts must have built the grid for the
// current positions. reach has to cover both the contact range and one step's movement.
void ParticleSystem::FindBodyCandidates(float reach) {
    fCandidates.clear();
    if (fCount == 0) {
        return;
    }
    b2AABB bounds;
    bounds.lowerBound = bounds.upperBound = fPositions[0];
    for (int32_t i = 1; i < fCount; ++i) {
        bounds.lowerBound = b2Min(bounds.lowerBound, fPositions[static_cast<size_t>(i)]);
        bounds.upperBound = b2Max(bounds.upperBound, fPositions[static_cast<size_t>(i)]);
    }
    const b2Vec2 margin(reach, reach);
    bounds.lowerBound -= margin;
    bounds.upperBound += margin;
    // Extreme positions can overflow the bounds, and such a box is not passed to the world query.
    if (!IsFinite(bounds.lowerBound) || !IsFinite(bounds.upperBound)) {
        return;
    }
    FixtureCollector collector;
    fWorld.GetWorld().QueryAABB(&collector, bounds);
    for (b2Fixture* fixture : collector.fFixtures) {
        const int32_t children = fixture->GetShape()->GetChildCount();
        for (int32_t child = 0; child < children; ++child) {
            b2AABB box = fixture->GetAABB(child);
            box.lowerBound -= margin;
            box.upperBound += margin;
            // The grid answers by whole cells, so the exact box test inside is still needed.
            fGrid.ForEachNear(box, [&](int32_t i) {
                const b2Vec2& p = fPositions[static_cast<size_t>(i)];
                if (p.x >= box.lowerBound.x && p.x <= box.upperBound.x && p.y >= box.lowerBound.y &&
                    p.y <= box.upperBound.y) {
                    fCandidates.push_back(BodyCandidate{i, fixture, child});
                }
            });
        }
    }
}

// Turns crowding into outward pushes. fWeights is rewritten in place from summed weights to
// pressures, so a pass that needs the weights must run before this one.
void ParticleSystem::SolvePressure(float critical) {
    const float strength = fDef.pressureStrength;
    const bool staticPressure = (fAllFlags & kStaticPressureParticle) != 0;
    // Each particle's excess crowding becomes its pressure.
    std::vector<float>& pressure = fWeights;
    for (int32_t i = 0; i < fCount; ++i) {
        float& w = pressure[static_cast<size_t>(i)];
        // A summed weight of 3 leaves a crowding of 2, one of 7 is cut to 5 and leaves 4, and
        // anything up to 1 leaves no pressure.
        const float crowd = std::min(w, kMaxPressureWeight) - kMinPressureWeight;
        float factor = strength;
        if (staticPressure && (fFlags[static_cast<size_t>(i)] & kStaticPressureParticle)) {
            factor += fDef.staticPressureStrength;
        }
        w = crowd > 0.0f ? factor * crowd : 0.0f;
        if (fFlags[static_cast<size_t>(i)] & kPowderParticle) {
            w = 0.0f;
        }
    }
    for (const Contact& c : fContacts) {
        const float h = pressure[static_cast<size_t>(c.a)] + pressure[static_cast<size_t>(c.b)];
        if (h <= 0.0f) {
            continue;
        }
        // Each side takes half, in opposite directions. As all particles of a system weigh the
        // same, momentum is kept.
        const b2Vec2 dv = (critical * c.weight * h * 0.5f) * c.normal;
        fVelocities[static_cast<size_t>(c.a)] -= dv;
        fVelocities[static_cast<size_t>(c.b)] += dv;
    }
    // Fixtures push back on crowded particles, and take the reaction.
    const float mass = GetParticleMass();
    for (const ParticleBodyContact& c : fBodyContacts) {
        const auto i = static_cast<size_t>(c.index);
        const float h = pressure[i];
        if (h <= 0.0f || (fFlags[i] & kWallParticle)) {
            continue;
        }
        // Only the particle has a pressure here and it takes the whole change, so there is no
        // halving. The normal points out of the fixture.
        const b2Vec2 dv = (critical * c.weight * h) * c.normal;
        fVelocities[i] += dv;
        if (c.body->GetType() == b2_dynamicBody) {
            c.body->ApplyLinearImpulse(-mass * dv, fPositions[i], true);
        }
    }
}

void ParticleSystem::SolveDamping() {
    const float strength = fDef.dampingStrength;
    for (const Contact& c : fContacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        const float vn = b2Dot(fVelocities[b] - fVelocities[a], c.normal);
        // Negative means the pair is closing in; pairs moving apart are not slowed.
        if (vn < 0.0f) {
            // With a closing speed of 4 and a factor of 0.5, each particle changes by 1 and 2
            // remain. The cap at 1 stops the approach exactly; more would make the pair bounce.
            const b2Vec2 dv = (std::min(1.0f, strength * c.weight) * vn * 0.5f) * c.normal;
            fVelocities[a] += dv;
            fVelocities[b] -= dv;
        }
    }
}

void ParticleSystem::SolveViscous() {
    const float strength = fDef.viscousStrength;
    for (const Contact& c : fContacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        if (((fFlags[a] | fFlags[b]) & kViscousParticle) == 0) {
            continue;
        }
        // Evens out the whole velocity difference, sideways motion included, where SolveDamping
        // touches only the approach. One viscous particle in the pair is enough.
        const b2Vec2 dv = (std::min(1.0f, strength * c.weight) * 0.5f) * (fVelocities[b] - fVelocities[a]);
        fVelocities[a] += dv;
        fVelocities[b] -= dv;
    }
}

// Replaces pressure for powder, whose own pressure SolvePressure sets to zero. Subtracting the
// threshold lets the push start from nothing instead of jumping in.
void ParticleSystem::SolvePowder(float critical) {
    const float strength = fDef.powderStrength;
    for (const Contact& c : fContacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        if (((fFlags[a] | fFlags[b]) & kPowderParticle) == 0 || c.weight <= kPowderWeight) {
            continue;
        }
        const b2Vec2 dv = (strength * critical * (c.weight - kPowderWeight) * 0.5f) * c.normal;
        fVelocities[a] -= dv;
        fVelocities[b] += dv;
    }
}

void ParticleSystem::SolveTension(float critical) {
    // Neighbours at the edge of reach pull together a little, which keeps
    // a drop of tense fluid round.
    const float strength = fDef.surfaceTensionPressureStrength;
    for (const Contact& c : fContacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        if (((fFlags[a] & fFlags[b]) & kTensileParticle) == 0) {
            continue;
        }
        // weight * (1 - weight) is zero for full overlap and at the edge of reach and peaks
        // halfway, at 0.25. The signs are the reverse of the pressure pass, so the pair is drawn
        // together.
        const b2Vec2 dv = (kTensionScale * strength * critical * c.weight * (1.0f - c.weight)) * c.normal;
        fVelocities[a] += dv;
        fVelocities[b] -= dv;
    }
}

void ParticleSystem::SolveRepulsive(float critical) {
    const float strength = fDef.repulsiveStrength;
    for (const Contact& c : fContacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        // Only different groups repel. Particles without a group all carry -1 and so count as one
        // group among themselves.
        if (((fFlags[a] | fFlags[b]) & kRepulsiveParticle) == 0 || fGroupOf[a] == fGroupOf[b]) {
            continue;
        }
        const b2Vec2 dv = (kRepulsiveScale * strength * critical * c.weight * 0.5f) * c.normal;
        fVelocities[a] -= dv;
        fVelocities[b] += dv;
    }
}

// Works on the positions the particles would reach by the end of the step, so velocities already
// gained in this step are taken into account.
void ParticleSystem::SolveSprings(float dt) {
    const float inverseDt = 1.0f / dt;
    for (const Spring& spring : fSprings) {
        const auto a = static_cast<size_t>(spring.a);
        const auto b = static_cast<size_t>(spring.b);
        b2Vec2 d = (fPositions[b] + dt * fVelocities[b]) - (fPositions[a] + dt * fVelocities[a]);
        // Normalize returns the old length and leaves d as a unit vector. Two particles in one
        // spot give no direction to push along.
        const float length = d.Normalize();
        if (length < b2_epsilon) {
            continue;
        }
        // For a rest length of 1, a length of 1.2, strength 0.5 and dt 0.1 this is -0.5: each end
        // closes in by 0.05 and half the stretch is gone. The cap at 1 restores the rest length in
        // one step without overshooting.
        const float amount = std::min(1.0f, spring.strength) * (spring.rest - length) * inverseDt * 0.5f;
        fVelocities[a] -= amount * d;
        fVelocities[b] += amount * d;
    }
}

void ParticleSystem::SolveColorMixing() {
    // At most a half, so two colours meet at their average and never swap: at full strength 0 and
    // 200 both become 100.
    const float strength = 0.5f * std::min(1.0f, std::max(0.0f, fDef.colorMixingStrength));
    for (const Contact& c : fContacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        if (((fFlags[a] & fFlags[b]) & kColorMixingParticle) == 0) {
            continue;
        }
        // Both colours are copied first, otherwise b would mix with the already changed a.
        const ParticleColor ca = fColors[a];
        const ParticleColor cb = fColors[b];
        fColors[a] = ParticleColor{MixByte(ca.r, cb.r, strength), MixByte(ca.g, cb.g, strength),
                                   MixByte(ca.b, cb.b, strength), MixByte(ca.a, cb.a, strength)};
        fColors[b] = ParticleColor{MixByte(cb.r, ca.r, strength), MixByte(cb.g, ca.g, strength),
                                   MixByte(cb.b, ca.b, strength), MixByte(cb.a, ca.a, strength)};
    }
}

void ParticleSystem::SolveRigidGroups() {
    // A rigid group moves as one body: each particle takes the velocity of
    // the group's mean translation and rotation.
    const size_t groups = fGroups.size();
    std::vector<b2Vec2> centre(groups, b2Vec2(0.0f, 0.0f));
    std::vector<b2Vec2> velocity(groups, b2Vec2(0.0f, 0.0f));
    std::vector<float> angular(groups, 0.0f);
    std::vector<float> inertia(groups, 0.0f);
    std::vector<int32_t> count(groups, 0);
    // Gives -1 for particles without a group and for those whose group is not rigid, so every pass
    // below skips them.
    auto rigidGroup = [this, groups](int32_t i) -> int32_t {
        const int32_t g = fGroupOf[static_cast<size_t>(i)];
        return g >= 0 && static_cast<size_t>(g) < groups && (fGroups[static_cast<size_t>(g)].flags & kRigidParticleGroup)
                   ? g
                   : -1;
    };
    for (int32_t i = 0; i < fCount; ++i) {
        const int32_t g = rigidGroup(i);
        if (g >= 0) {
            centre[static_cast<size_t>(g)] += fPositions[static_cast<size_t>(i)];
            velocity[static_cast<size_t>(g)] += fVelocities[static_cast<size_t>(i)];
            ++count[static_cast<size_t>(g)];
        }
    }
    bool any = false;
    for (size_t g = 0; g < groups; ++g) {
        if (count[g] > 0) {
            const float inverse = 1.0f / static_cast<float>(count[g]);
            centre[g] *= inverse;
            velocity[g] *= inverse;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    // Needs the finished means: spin is measured about the group's centre and relative to its mean
    // velocity. Equal masses cancel out, so none appear.
    for (int32_t i = 0; i < fCount; ++i) {
        const int32_t g = rigidGroup(i);
        if (g >= 0) {
            const auto k = static_cast<size_t>(g);
            const b2Vec2 r = fPositions[static_cast<size_t>(i)] - centre[k];
            angular[k] += b2Cross(r, fVelocities[static_cast<size_t>(i)] - velocity[k]);
            inertia[k] += b2Dot(r, r);
        }
    }
    for (int32_t i = 0; i < fCount; ++i) {
        const int32_t g = rigidGroup(i);
        if (g >= 0) {
            const auto k = static_cast<size_t>(g);
            // Particles at (1, 0) and (-1, 0) moving at (0, 2) and (0, -2) give 4 / 2 = 2 and keep
            // their velocities. A lone particle has no inertia and gets no rotation.
            const float omega = inertia[k] > b2_epsilon ? angular[k] / inertia[k] : 0.0f;
            const b2Vec2 r = fPositions[static_cast<size_t>(i)] - centre[k];
            fVelocities[static_cast<size_t>(i)] = velocity[k] + b2Cross(omega, r);
        }
    }
}

void ParticleSystem::SolveBodyCollisions(float dt) {
    // Where a particle would end this step inside a fixture, its velocity
    // is cut so it ends on the surface instead; the body takes the opposite
    // impulse.
    const float radius = GetRadius();
    const float mass = GetParticleMass();
    const float inverseDt = 1.0f / dt;
    // Limits one correction to a diameter of travel, so a deeply buried particle is brought out
    // over several steps instead of being flung.
    const float maxPush = fDiameter * inverseDt;
    // One fixture's correction can carry a particle into another where two
    // meet (a floor pushing it up into the foot of a wall): a second pass
    // sees where the first left it.
    for (int pass = 0; pass < kBodyCollisionPasses; ++pass) {
        bool corrected = false;
        for (const BodyCandidate& candidate : fCandidates) {
            const auto i = static_cast<size_t>(candidate.index);
            if (fFlags[i] & kWallParticle) {
                continue;
            }
            b2Body* body = candidate.fixture->GetBody();
            // Worked out anew for each candidate, since an earlier fixture may already have
            // changed the velocity.
            const b2Vec2 predicted = fPositions[i] + dt * fVelocities[i];
            float distance;
            b2Vec2 normal;
            if (!StepDistance(*candidate.fixture->GetShape(), body->GetTransform(), candidate.child, fPositions[i],
                              predicted, distance, normal) ||
                distance >= radius) {
                continue;
            }
            // The change of normal speed that lands the particle on the
            // surface instead.
            const float needed = std::min(maxPush, (radius - distance) * inverseDt);
            if (needed <= 0.0f) {
                continue;
            }
            // With radius 1, a distance of 0.4 and dt 0.1, the added speed is 6, which moves the
            // particle the missing 0.6 within the step.
            const b2Vec2 dv = needed * normal;
            fVelocities[i] += dv;
            corrected = true;
            if (body->GetType() == b2_dynamicBody) {
                body->ApplyLinearImpulse(-mass * dv, predicted, true);
            }
        }
        // A pass that changed nothing would only repeat itself.
        if (!corrected) {
            break;
        }
    }
}

// Yields two things from the same candidates: the fixture contacts that count towards crowding,
// and the difference between last step's touches and this step's, queued as began and ended
// events.
void ParticleSystem::TrackTouches() {
    fBodyContacts.clear();
    fEvents.clear();
    const float radius = GetRadius();
    const float reach = radius * (1.0f + kTouchSlop) + b2_linearSlop;
    const float mass = GetParticleMass();
    std::vector<TouchKey> touches;
    for (const BodyCandidate& candidate : fCandidates) {
        const auto i = static_cast<size_t>(candidate.index);
        float distance;
        b2Vec2 normal;
        const b2Shape& shape = *candidate.fixture->GetShape();
        const b2Transform& xf = candidate.fixture->GetBody()->GetTransform();
        if (!Faces(shape, xf, candidate.child, fPositions[i]) ||
            !ShapeDistance(shape, xf, candidate.child, fPositions[i], distance, normal) || distance >= fDiameter) {
            continue;
        }
        // A fixture within a diameter crowds the particle as a neighbour
        // would: one resting on it counts half, like the missing particles
        // on its far side, so fluid at a wall is pressed as in the bulk.
        ParticleBodyContact contact;
        contact.index = candidate.index;
        contact.body = candidate.fixture->GetBody();
        contact.fixture = candidate.fixture;
        // The clamp matters for a particle inside a fixture: its negative distance would otherwise
        // weigh more than 1.
        contact.weight = std::min(1.0f, std::max(0.0f, 1.0f - distance / fDiameter));
        contact.normal = normal;
        contact.mass = mass;
        fBodyContacts.push_back(contact);
        // Crowding reaches out to a full diameter, but a touch needs the shorter reach and a
        // particle flagged for reports.
        if (distance < reach && (fFlags[i] & kFixtureContactListenerParticle)) {
            const TouchKey key{candidate.fixture, fIds[i]};
            touches.push_back(key);
            // A particle touching several children of one fixture begins once.
            if (!std::binary_search(fTouches.begin(), fTouches.end(), key)) {
                // The pair was not touching after the last step, so this is a new touch. The
                // identity is queued with it because the index may change before delivery.
                fEvents.push_back(PendingEvent{true, fIds[i], contact});
            }
        }
    }
    // Sorted and free of duplicates, as the binary searches here and in the next step require.
    std::sort(touches.begin(), touches.end());
    touches.erase(std::unique(touches.begin(), touches.end()), touches.end());
    // Drop repeated began reports of one pair.
    std::vector<TouchKey> reported;
    fEvents.erase(std::remove_if(fEvents.begin(), fEvents.end(),
                                 [&](const PendingEvent& e) {
                                     const TouchKey key{e.contact.fixture, e.id};
                                     if (std::find(reported.begin(), reported.end(), key) != reported.end()) {
                                         return true;
                                     }
                                     reported.push_back(key);
                                     return false;
                                 }),
                  fEvents.end());
    for (const TouchKey& old : fTouches) {
        if (!std::binary_search(touches.begin(), touches.end(), old)) {
            ParticleBodyContact contact{};
            // Left open until SendContactEvents looks the particle up by its identity.
            contact.index = kInvalidParticleIndex;
            contact.fixture = old.fixture;
            // Reads through the stored fixture pointer, so a destroyed fixture must have been
            // removed by ForgetFixture before this.
            contact.body = old.fixture->GetBody();
            fEvents.push_back(PendingEvent{false, old.id, contact});
        }
    }
    fTouches.swap(touches);
}

// Advances the system by dt. A paused system, one awaiting destruction or a dt that is zero,
// negative or NaN changes nothing, which also keeps the divisions by dt below valid.
void ParticleSystem::Solve(float dt) {
    if (fPaused || !(dt > 0.0f) || fDestroyPending) {
        return;
    }
    AgeParticles(dt);
    RemoveZombies();
    if (fCount == 0 && fTouches.empty()) {
        return;
    }
    const size_t count = static_cast<size_t>(fCount);
    // The speed that covers one diameter in a step, and the scale for most pushes: a diameter of 2
    // and a dt of 0.02 give 100.
    const float critical = fDiameter / dt;
    const b2Vec2 gravity = (dt * fDef.gravityScale) * fWorld.GetWorld().GetGravity();
    // The floor keeps the division finite when the density is zero.
    const float inverseMass = 1.0f / std::max(GetParticleMass(), b2_epsilon);
    for (size_t i = 0; i < count; ++i) {
        // Wall particles take neither gravity nor forces; what was applied to them is dropped, not
        // saved up.
        if (fFlags[i] & kWallParticle) {
            fForces[i].SetZero();
            continue;
        }
        fVelocities[i] += gravity + (dt * inverseMass) * fForces[i];
        fForces[i].SetZero();
    }

    // The order is fixed: FindContacts builds the grid, FindBodyCandidates searches it, and
    // TrackTouches reads the candidates.
    FindContacts();
    // critical * dt is again one diameter, so the reach is two: one for the contact range and one
    // for the furthest move.
    FindBodyCandidates(fDiameter + critical * dt);
    TrackTouches();

    fWeights.assign(count, 0.0f);
    for (const Contact& c : fContacts) {
        fWeights[static_cast<size_t>(c.a)] += c.weight;
        fWeights[static_cast<size_t>(c.b)] += c.weight;
    }
    for (const ParticleBodyContact& c : fBodyContacts) {
        fWeights[static_cast<size_t>(c.index)] += c.weight;
    }

    // The union can name flags that are gone, so these tests only save passes; each pass checks
    // its particles again.
    const uint32_t flags = fAllFlags;
    if (flags & kViscousParticle) {
        SolveViscous();
    }
    if (flags & kRepulsiveParticle) {
        SolveRepulsive(critical);
    }
    if (flags & kPowderParticle) {
        SolvePowder(critical);
    }
    if (flags & kTensileParticle) {
        SolveTension(critical);
    }
    if (!fSprings.empty()) {
        SolveSprings(dt);
    }
    // Runs every step, as no flag is needed for pressure, and uses up the weights summed above.
    SolvePressure(critical);
    SolveDamping();
    if (flags & kColorMixingParticle) {
        SolveColorMixing();
    }
    // Comes after the other passes because it replaces the velocities of a group with one common
    // motion that includes their pushes.
    if (fHasRigidGroup) {
        SolveRigidGroups();
    }
    // No particle moves more than a diameter a step: it cannot jump over
    // a neighbour or through a thin fixture.
    const float criticalSquared = critical * critical;
    for (size_t i = 0; i < count; ++i) {
        b2Vec2& v = fVelocities[i];
        // The contact passes may have pushed wall particles, so their velocity is cleared before
        // anything moves.
        if (fFlags[i] & kWallParticle) {
            v.SetZero();
            continue;
        }
        const float squared = v.LengthSquared();
        if (squared > criticalSquared) {
            // Shortens the velocity without turning it.
            v *= critical / std::sqrt(squared);
        }
    }
    // Last, so that no later change of velocity can carry a particle back into a fixture before
    // the move below.
    SolveBodyCollisions(dt);
    for (size_t i = 0; i < count; ++i) {
        fPositions[i] += dt * fVelocities[i];
    }
}

void ParticleSystem::SendContactEvents(ParticleContactListener* listener) {
    // Without a listener the events are dropped, so a listener set later does not receive old
    // ones.
    if (!listener || fEvents.empty()) {
        fEvents.clear();
        return;
    }
    // Taken into a local list, so the walk does not depend on what the listener causes to happen
    // to fEvents.
    std::vector<PendingEvent> events;
    events.swap(fEvents);
    for (PendingEvent& event : events) {
        // A listener may destroy this system, the fixture's body (released
        // only, the world stays locked) or move particles about: the index
        // is looked up again for each report.
        if (fDestroyPending) {
            return;
        }
        const int32_t index = IndexOf(event.id);
        // The particle was destroyed since the touch was found, so there is nothing to report it
        // with.
        if (index < 0) {
            continue;
        }
        if (event.began) {
            event.contact.index = index;
            listener->BeginContact(*this, event.contact);
        } else {
            listener->EndContact(*event.contact.fixture, *this, index);
        }
    }
}

// Has to be called before a fixture is freed, as the touches, events and candidates hold raw
// pointers to it. Its touches are dropped without ended events.
void ParticleSystem::ForgetFixture(const b2Fixture* fixture) {
    fTouches.erase(std::remove_if(fTouches.begin(), fTouches.end(),
                                  [fixture](const TouchKey& key) { return key.fixture == fixture; }),
                   fTouches.end());
    fEvents.erase(std::remove_if(fEvents.begin(), fEvents.end(),
                                 [fixture](const PendingEvent& e) { return e.contact.fixture == fixture; }),
                  fEvents.end());
    fCandidates.erase(std::remove_if(fCandidates.begin(), fCandidates.end(),
                                     [fixture](const BodyCandidate& c) { return c.fixture == fixture; }),
                      fCandidates.end());
}

// ---------------------------------------------------------------------------
// ParticleWorld

ParticleWorld::ParticleWorld(b2World& world) : fWorld(world) {
    Registry()[&world] = this;
}

// Deletes the systems at once, whatever their state, so it must not run inside Solve.
ParticleWorld::~ParticleWorld() {
    Registry().erase(&fWorld);
    for (ParticleSystem* system : fSystems) {
        delete system;
    }
}

ParticleWorld* ParticleWorld::Find(const b2World* world) {
    auto& registry = Registry();
    const auto found = registry.find(world);
    return found == registry.end() ? nullptr : found->second;
}

// Covers both the body step and the particle solve including its events. Systems consult it before
// they add particles or compact their arrays.
bool ParticleWorld::IsLocked() const {
    return fSolving || fWorld.IsLocked();
}

ParticleSystem* ParticleWorld::CreateParticleSystem(const ParticleSystemDef& def) {
    if (IsLocked()) {
        return nullptr;
    }
    auto* system = new ParticleSystem(*this, def);
    fSystems.push_back(system);
    return system;
}

// A pointer that is not in the list is ignored. During a step the system is only marked, because
// Solve may be working on it further up the stack; its user data and owner are cleared now so that
// its display object can go.
void ParticleWorld::DestroyParticleSystem(ParticleSystem* system) {
    const auto found = std::find(fSystems.begin(), fSystems.end(), system);
    if (found == fSystems.end()) {
        return;
    }
    if (IsLocked()) {
        system->fDestroyPending = true;
        system->ClearUserData();
        system->SetOwner(nullptr);
        return;
    }
    fSystems.erase(found);
    delete system;
}

// Finishes the destructions put off by DestroyParticleSystem. PhysicsWorld calls it at the end of
// a frame's stepping, when both worlds are unlocked.
void ParticleWorld::DestroyPendingSystems() {
    if (IsLocked()) {
        return;
    }
    for (auto it = fSystems.begin(); it != fSystems.end();) {
        if ((*it)->fDestroyPending) {
            delete *it;
            // erase returns the entry after the removed one, so the loop advances only in the
            // other branch.
            it = fSystems.erase(it);
        } else {
            ++it;
        }
    }
}

// Steps each system and delivers its events before the next system is solved. A call made from
// within a listener returns at once.
void ParticleWorld::Solve(float dt) {
    if (fSolving) {
        return;
    }
    // Stays set during the event dispatch too, which is what makes IsLocked refuse changes from
    // listeners.
    fSolving = true;
    // A listener may make systems (refused while solving) or mark them for
    // destruction; the list itself does not change until after the step.
    for (size_t i = 0; i < fSystems.size(); ++i) {
        ParticleSystem* system = fSystems[i];
        system->Solve(dt);
        system->SendContactEvents(fListener);
    }
    fSolving = false;
}

// A fixture can touch particles of several systems, so every one is told.
void ParticleWorld::ForgetFixture(const b2Fixture* fixture) {
    for (ParticleSystem* system : fSystems) {
        system->ForgetFixture(fixture);
    }
}

} // namespace Particles
} // namespace Vun
