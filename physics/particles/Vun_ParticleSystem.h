// Fluid and soft-body particles beside the rigid-body world: each system
// holds round particles of one radius and density that press on and drag
// each other, fall with the world's gravity and collide with the world's
// fixtures. Neighbours are found on a spatial hash grid rebuilt every step,
// so a step costs time proportional to the number of particles.
//
// Particles live in parallel arrays indexed 0 .. count - 1; destroying one
// moves the later ones down, so an index is only good until the next
// destruction or step. Every particle also has an identity that never
// changes, which the contact tracking keeps.
#pragma once

#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Vun {
namespace Particles {

class ParticleWorld;

// What a particle does; the bits combine. Water (no bit) is plain fluid.
enum ParticleFlag : uint32_t {
    kWaterParticle = 0,
    kZombieParticle = 0x2,
    kWallParticle = 0x4,
    kSpringParticle = 0x8,
    kElasticParticle = 0x10,
    kViscousParticle = 0x20,
    kPowderParticle = 0x40,
    kTensileParticle = 0x80,
    kColorMixingParticle = 0x100,
    kDestructionListenerParticle = 0x200,
    kBarrierParticle = 0x400,
    kStaticPressureParticle = 0x800,
    kReactiveParticle = 0x1000,
    kRepulsiveParticle = 0x2000,
    kFixtureContactListenerParticle = 0x4000,
    kParticleContactListenerParticle = 0x8000,
    kFixtureContactFilterParticle = 0x10000,
    kParticleContactFilterParticle = 0x20000,
};

enum ParticleGroupFlag : uint32_t {
    kSolidParticleGroup = 0x1,
    kRigidParticleGroup = 0x2,
    kParticleGroupCanBeEmpty = 0x4,
    kParticleGroupWillBeDestroyed = 0x8,
    kParticleGroupNeedsUpdateDepth = 0x10,
    kParticleGroupInternalMask = 0x18,
};

struct ParticleColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A returned index that names no particle.
constexpr int32_t kInvalidParticleIndex = -1;

struct ParticleSystemDef {
    bool strictContactCheck = false;
    float density = 1.0f;
    float gravityScale = 1.0f;
    // Metres.
    float radius = 1.0f;
    // 0: no limit.
    int32_t maxCount = 0;
    float pressureStrength = 0.05f;
    float dampingStrength = 1.0f;
    float elasticStrength = 0.25f;
    float springStrength = 0.25f;
    float viscousStrength = 0.25f;
    float surfaceTensionPressureStrength = 0.2f;
    float surfaceTensionNormalStrength = 0.2f;
    float repulsiveStrength = 1.0f;
    float powderStrength = 0.5f;
    float ejectionStrength = 0.5f;
    float staticPressureStrength = 0.2f;
    float staticPressureRelaxation = 0.2f;
    int32_t staticPressureIterations = 8;
    float colorMixingStrength = 0.5f;
    bool destroyByAge = true;
    // Seconds.
    float lifetimeGranularity = 1.0f / 60.0f;
};

struct ParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    ParticleColor color;
    // Seconds; 0 lives until destroyed.
    float lifetime = 0.0f;
    void* userData = nullptr;
};

struct ParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    ParticleColor color;
    float strength = 1.0f;
    // Distance between neighbouring particles; 0 takes 0.75 diameters.
    float stride = 0.0f;
    float lifetime = 0.0f;
    // The shapes filled with particles, in the group's frame; none makes an
    // empty group.
    const b2Shape* const* shapes = nullptr;
    int32_t shapeCount = 0;
    void* userData = nullptr;
};

// A particle touching a fixture; the normal points from the fixture to the
// particle.
struct ParticleBodyContact {
    int32_t index;
    b2Body* body;
    b2Fixture* fixture;
    float weight;
    b2Vec2 normal;
    float mass;
};

class ParticleSystem;

// Hears particles start and stop touching fixtures (only particles with
// kFixtureContactListenerParticle are reported). Called after a system's
// step, while the world counts as locked.
class ParticleContactListener {
public:
    virtual void BeginContact(ParticleSystem& system, const ParticleBodyContact& contact) = 0;
    virtual void EndContact(b2Fixture& fixture, ParticleSystem& system, int32_t index) = 0;

protected:
    ~ParticleContactListener() = default;
};

class ParticleQueryCallback {
public:
    // False ends the query.
    virtual bool ReportParticle(const ParticleSystem& system, int32_t index) = 0;

protected:
    ~ParticleQueryCallback() = default;
};

class ParticleRayCastCallback {
public:
    // As for fixtures: -1 ignores the hit, 0 ends the cast, a fraction clips
    // the ray there, 1 goes on.
    virtual float ReportParticle(const ParticleSystem& system, int32_t index, const b2Vec2& point,
                                 const b2Vec2& normal, float fraction) = 0;

protected:
    ~ParticleRayCastCallback() = default;
};

// A spatial hash over points: cells one cell size wide, found through a
// bucket table twice the size of the point count.
class ParticleGrid {
public:
    void Build(const b2Vec2* positions, int32_t count, float cellSize);

    // Calls f(i, j, d, distance) once for every unordered pair of points
    // closer than maxDistance (at most the cell size), d = positions[j] -
    // positions[i], of the positions the grid was built from.
    template <class F>
    void ForEachPair(float maxDistance, F&& f) const;
    // Calls f(i) for every point whose cell meets box (a superset of the
    // points in the box).
    template <class F>
    void ForEachNear(const b2AABB& box, F&& f) const;

private:
    uint32_t Bucket(int32_t cx, int32_t cy) const;
    int32_t Cell(float value) const;

    float fInverseCell = 1.0f;
    int32_t fCount = 0;
    uint32_t fMask = 0;
    std::vector<int32_t> fCellX;
    std::vector<int32_t> fCellY;
    std::vector<uint32_t> fStart;
    std::vector<int32_t> fOrder;
    // The points' cells and positions in bucket order.
    std::vector<int32_t> fSortedCellX;
    std::vector<int32_t> fSortedCellY;
    std::vector<b2Vec2> fSortedPositions;
    // Scratch of Build, kept to spare an allocation per step.
    std::vector<uint32_t> fBucketOf;
    std::vector<uint32_t> fFill;
};

class ParticleSystem {
public:
    ParticleSystem(ParticleWorld& world, const ParticleSystemDef& def);
    ~ParticleSystem();

    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // kInvalidParticleIndex while the world is locked, for a position or
    // velocity that is not finite, or at maxCount (unless destroyByAge
    // lets the oldest particle go to make room).
    int32_t CreateParticle(const ParticleDef& def);
    // Fills the group's shapes with particles on a stride lattice; returns
    // the group's number, or -1 while the world is locked.
    int32_t CreateParticleGroup(const ParticleGroupDef& def);
    // Marks the particle for destruction at the next step.
    void DestroyParticle(int32_t index);
    // Destroys every particle inside shape placed at xf now (the world must
    // not be locked); returns how many went.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf,
                                    bool callDestructionListener = false);

    // Force acts over the next step.
    void ParticleApplyForce(int32_t index, const b2Vec2& force);
    // Particles first .. last - 1.
    void ApplyLinearImpulse(int32_t first, int32_t last, const b2Vec2& impulse);

    void QueryAABB(ParticleQueryCallback& callback, const b2AABB& box) const;
    void RayCast(ParticleRayCastCallback& callback, const b2Vec2& from, const b2Vec2& to) const;

    int32_t GetParticleCount() const { return fCount; }
    // Slots allocated; grows as particles are made, never shrinks.
    int32_t GetCapacity() const { return fCapacity; }
    b2Vec2* GetPositionBuffer() { return fPositions.data(); }
    const b2Vec2* GetPositionBuffer() const { return fPositions.data(); }
    b2Vec2* GetVelocityBuffer() { return fVelocities.data(); }
    const b2Vec2* GetVelocityBuffer() const { return fVelocities.data(); }
    ParticleColor* GetColorBuffer() { return fColors.data(); }
    const ParticleColor* GetColorBuffer() const { return fColors.data(); }
    void* const* GetUserDataBuffer() const { return fUserData.data(); }
    const uint32_t* GetFlagsBuffer() const { return fFlags.data(); }
    void SetParticleFlags(int32_t index, uint32_t flags);
    // Seconds left; 0 for a particle without a lifetime.
    float GetParticleLifetime(int32_t index) const;
    int32_t GetGroupCount() const { return static_cast<int32_t>(fGroups.size()); }
    uint32_t GetGroupFlags(int32_t group) const;
    // The group of a particle, -1 for none.
    int32_t GetParticleGroup(int32_t index) const;

    float GetDensity() const { return fDef.density; }
    void SetDensity(float density);
    float GetRadius() const { return 0.5f * fDiameter; }
    void SetRadius(float radius);
    float GetDiameter() const { return fDiameter; }
    // The mass of one particle: density x (0.75 diameter)^2.
    float GetParticleMass() const;
    float GetDamping() const { return fDef.dampingStrength; }
    void SetDamping(float damping) { fDef.dampingStrength = damping; }
    bool GetStrictContactCheck() const { return fDef.strictContactCheck; }
    void SetStrictContactCheck(bool on) { fDef.strictContactCheck = on; }
    int32_t GetMaxParticleCount() const { return fDef.maxCount; }
    void SetMaxParticleCount(int32_t count) { fDef.maxCount = count > 0 ? count : 0; }
    float GetGravityScale() const { return fDef.gravityScale; }
    void SetGravityScale(float scale) { fDef.gravityScale = scale; }
    bool GetDestructionByAge() const { return fDef.destroyByAge; }
    void SetDestructionByAge(bool on) { fDef.destroyByAge = on; }
    bool GetPaused() const { return fPaused; }
    void SetPaused(bool paused) { fPaused = paused; }
    const ParticleSystemDef& GetDef() const { return fDef; }

    // Not counted by the world as long as the owner wants it.
    void* GetOwner() const { return fOwner; }
    void SetOwner(void* owner) { fOwner = owner; }
    // Every particle's user data becomes null (its owner is going).
    void ClearUserData();

    ParticleWorld& GetWorld() const { return fWorld; }
    bool IsDestroyPending() const { return fDestroyPending; }

private:
    friend class ParticleWorld;

    struct Contact {
        int32_t a;
        int32_t b;
        float weight;
        b2Vec2 normal;
    };
    struct BodyCandidate {
        int32_t index;
        b2Fixture* fixture;
        int32_t child;
    };
    struct Spring {
        int32_t a;
        int32_t b;
        float rest;
        float strength;
    };
    struct Group {
        uint32_t flags;
        float strength;
        void* userData;
    };
    // A touching (fixture, particle identity) pair, for began/ended reports.
    struct TouchKey {
        b2Fixture* fixture;
        uint32_t id;
        bool operator<(const TouchKey& other) const {
            return fixture != other.fixture ? fixture < other.fixture : id < other.id;
        }
        bool operator==(const TouchKey& other) const { return fixture == other.fixture && id == other.id; }
    };
    struct PendingEvent {
        bool began;
        uint32_t id;
        ParticleBodyContact contact;
    };

    // One step of dt seconds; the contact reports are queued, not sent.
    void Solve(float dt);
    void SendContactEvents(ParticleContactListener* listener);
    // The world destroyed fixture: its contacts go without reports.
    void ForgetFixture(const b2Fixture* fixture);

    bool Reserve(int32_t count);
    void RemoveZombies();
    void AgeParticles(float dt);
    void FindContacts();
    void FindBodyCandidates(float reach);
    void SolvePressure(float critical);
    void SolveDamping();
    void SolveViscous();
    void SolvePowder(float critical);
    void SolveTension(float critical);
    void SolveRepulsive(float critical);
    void SolveSprings(float dt);
    void SolveColorMixing();
    void SolveRigidGroups();
    void SolveBodyCollisions(float dt);
    void TrackTouches();
    int32_t OldestParticle() const;
    // The index of the particle with identity id, or kInvalidParticleIndex.
    int32_t IndexOf(uint32_t id) const;
    void DestroyNow(const std::vector<bool>& doomed);

    ParticleWorld& fWorld;
    ParticleSystemDef fDef;
    float fDiameter;
    bool fPaused = false;
    bool fDestroyPending = false;
    bool fHasRigidGroup = false;
    void* fOwner = nullptr;

    int32_t fCount = 0;
    int32_t fCapacity = 0;
    uint32_t fNextId = 1;
    uint32_t fAllFlags = 0;
    std::vector<b2Vec2> fPositions;
    std::vector<b2Vec2> fVelocities;
    std::vector<b2Vec2> fForces;
    std::vector<ParticleColor> fColors;
    std::vector<void*> fUserData;
    std::vector<uint32_t> fFlags;
    std::vector<float> fLifetimes;
    std::vector<uint32_t> fIds;
    std::vector<int32_t> fGroupOf;
    std::vector<Group> fGroups;
    std::vector<Spring> fSprings;

    // Per step.
    ParticleGrid fGrid;
    std::vector<Contact> fContacts;
    std::vector<float> fWeights;
    std::vector<BodyCandidate> fCandidates;
    std::vector<ParticleBodyContact> fBodyContacts;
    std::vector<TouchKey> fTouches;
    std::vector<PendingEvent> fEvents;
};

// The particle systems of one rigid-body world.
class ParticleWorld {
public:
    explicit ParticleWorld(b2World& world);
    ~ParticleWorld();

    ParticleWorld(const ParticleWorld&) = delete;
    ParticleWorld& operator=(const ParticleWorld&) = delete;

    // The particle world of a rigid-body world, or null.
    static ParticleWorld* Find(const b2World* world);

    ParticleSystem* CreateParticleSystem(const ParticleSystemDef& def);
    // At once, unless the world is locked: then the system stops taking
    // part and goes at the next DestroyPendingSystems.
    void DestroyParticleSystem(ParticleSystem* system);
    void DestroyPendingSystems();

    // Advances every system by dt, then sends its contact reports; to be
    // run before each step of the rigid-body world, with the same dt.
    void Solve(float dt);
    bool IsSolving() const { return fSolving; }
    // Solving, or inside the rigid-body world's step.
    bool IsLocked() const;

    void SetContactListener(ParticleContactListener* listener) { fListener = listener; }
    // The rigid-body world is destroying fixture.
    void ForgetFixture(const b2Fixture* fixture);

    b2World& GetWorld() const { return fWorld; }
    const std::vector<ParticleSystem*>& GetSystems() const { return fSystems; }

private:
    b2World& fWorld;
    ParticleContactListener* fListener = nullptr;
    bool fSolving = false;
    std::vector<ParticleSystem*> fSystems;
};

template <class F>
void ParticleGrid::ForEachPair(float maxDistance, F&& f) const {
    // Walks the points bucket by bucket through copies kept in bucket
    // order, so the candidates of a cell are read from adjacent memory.
    const float maxSquared = maxDistance * maxDistance;
    for (uint32_t k = 0; k < static_cast<uint32_t>(fCount); ++k) {
        const int32_t cx = fSortedCellX[k];
        const int32_t cy = fSortedCellY[k];
        const b2Vec2 p = fSortedPositions[k];
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = cx + dx;
                const int32_t ny = cy + dy;
                const uint32_t bucket = Bucket(nx, ny);
                const uint32_t end = fStart[bucket + 1];
                for (uint32_t m = fStart[bucket]; m < end; ++m) {
                    if (m <= k || fSortedCellX[m] != nx || fSortedCellY[m] != ny) {
                        continue;
                    }
                    const b2Vec2 d = fSortedPositions[m] - p;
                    const float squared = d.LengthSquared();
                    if (squared < maxSquared) {
                        f(fOrder[k], fOrder[m], d, std::sqrt(squared));
                    }
                }
            }
        }
    }
}

template <class F>
void ParticleGrid::ForEachNear(const b2AABB& box, F&& f) const {
    const int32_t x0 = Cell(box.lowerBound.x);
    const int32_t y0 = Cell(box.lowerBound.y);
    const int32_t x1 = Cell(box.upperBound.x);
    const int32_t y1 = Cell(box.upperBound.y);
    if (x1 < x0 || y1 < y0) {
        return;
    }
    const int64_t cells = (static_cast<int64_t>(x1) - x0 + 1) * (static_cast<int64_t>(y1) - y0 + 1);
    if (cells >= fCount) {
        // A box wider than the particles: cheaper to look at each one.
        for (int32_t i = 0; i < fCount; ++i) {
            const int32_t cx = fCellX[static_cast<size_t>(i)];
            const int32_t cy = fCellY[static_cast<size_t>(i)];
            if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) {
                f(i);
            }
        }
        return;
    }
    for (int32_t cy = y0; cy <= y1; ++cy) {
        for (int32_t cx = x0; cx <= x1; ++cx) {
            const uint32_t bucket = Bucket(cx, cy);
            const uint32_t end = fStart[bucket + 1];
            for (uint32_t m = fStart[bucket]; m < end; ++m) {
                const int32_t j = fOrder[m];
                if (fCellX[static_cast<size_t>(j)] == cx && fCellY[static_cast<size_t>(j)] == cy) {
                    f(j);
                }
            }
        }
    }
}

inline uint32_t ParticleGrid::Bucket(int32_t cx, int32_t cy) const {
    return ((static_cast<uint32_t>(cx) * 73856093u) ^ (static_cast<uint32_t>(cy) * 19349663u)) & fMask;
}

inline int32_t ParticleGrid::Cell(float value) const {
    // Far or not-a-number positions share the outermost cells instead of
    // overflowing the conversion.
    const float cell = std::floor(value * fInverseCell);
    if (!(cell > -1.0e6f)) {
        return -1000000;
    }
    return cell < 1.0e6f ? static_cast<int32_t>(cell) : 1000000;
}

} // namespace Particles
} // namespace Vun
