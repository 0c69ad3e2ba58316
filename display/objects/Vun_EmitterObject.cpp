/*
 * Turns a Lua parameter table into a running particle simulation and writes the live particles as
 * textured quads into one triangle buffer. Initialize must succeed first: it allocates the
 * particle pool and geometry, then registers with the scene. From then on QueueUpdate marks a step
 * as pending, and Prepare runs Simulate, which emits, ages and removes particles and rewrites
 * their vertices for Draw. Live particles stay packed at the front of the pool, and particle i
 * owns vertices 6*i to 6*i+5, so fParticleCount and the geometry's used vertex count must change
 * together.
 */
#include "Vun_EmitterObject.h"
#include "KestroLuaLog.h"

#include "Vun_Display.h"
#include "Vun_GroupObject.h"
#include "Vun_Log.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaMap.h"
#include "Vun_MPlatform.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Renderer.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace Vun {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegreesToRadians = kPi / 180.0f;

// A uniform value in [-1, 1).
float Random() {
    // The scale is 2^-30: a draw of 0 gives -1 and a draw of 1073741824 gives 0. Reaching the
    // upper half of the range relies on RAND_MAX being 2^31 - 1.
    return static_cast<float>(std::rand()) * (1.0f / 1073741824.0f) - 1.0f;
}

float Clamp01(float v) {
    // NaN reads 0.
    if (!(v > 0.0f)) {
        return 0.0f;
    }
    return v < 1.0f ? v : 1.0f;
}

// The comparison is false for NaN as well, so a spoiled value becomes 0 instead of spreading into
// sizes, speeds or lifetimes.
float NonNegative(float v) {
    return v > 0.0f ? v : 0.0f;
}

// A change per second that reaches target - start over timeToLive; a particle
// without time to live never changes.
float Delta(float target, float start, float timeToLive) {
    // Going from 100 to 0 over 2 seconds gives -50 per second. The guard also keeps a zero
    // lifetime from dividing by zero.
    return timeToLive > 0.0f ? (target - start) / timeToLive : 0.0f;
}

uint8_t ToByte(float v) {
    // Adding 0.5 before truncation rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The clamp
    // comes first, so the largest result is 255.5, cut to 255, and the cast cannot overflow.
    return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f);
}

// A finite float of a double; anything else reads 0.
float Finite(double value) {
    const float f = static_cast<float>(value);
    return std::isfinite(f) ? f : 0.0f;
}

// Typed lookups in the parameter table. A missing key and a value of another type both read as
// zero, false or empty, so a caller cannot tell an absent entry from an explicit zero.
class Dictionary {
public:
    Dictionary(lua_State* L, int index) : fMap(L, index) {}

    float Number(const char* key) {
        LuaMapData* data = Find(key);
        if (data && data->type == LuaMapData::kNumber) {
            return Finite(static_cast<LuaNumberData*>(data)->GetNumber());
        }
        return 0.0f;
    }
    // Integer parameters use this so that they reach the saturating cast as doubles. Going through
    // float would lose digits above 2^24: 16777217 would become 16777216.
    double Raw(const char* key) {
        LuaMapData* data = Find(key);
        if (data && data->type == LuaMapData::kNumber) {
            return static_cast<LuaNumberData*>(data)->GetNumber();
        }
        return 0.0;
    }
    bool Boolean(const char* key) {
        LuaMapData* data = Find(key);
        return data && data->type == LuaMapData::kBoolean && static_cast<LuaBooleanData*>(data)->GetBoolean();
    }
    std::string Text(const char* key) {
        LuaMapData* data = Find(key);
        if (data && data->type == LuaMapData::kString) {
            return static_cast<LuaStringData*>(data)->GetString();
        }
        return std::string();
    }

private:
    // Null when the key is absent; the typed readers test for that before they look at the type
    // tag.
    LuaMapData* Find(const char* key) {
        const LuaMap::Entries& entries = *static_cast<const LuaMap::Entries*>(fMap.GetData());
        const auto it = entries.find(key);
        return it != entries.end() ? it->second : nullptr;
    }

    LuaMap fMap;
};

// Indexed by the Mapping enum, so the order here must follow the enumerators and the length must
// equal kNumMappings.
const char* const kMappingNames[] = {
    "legacy", "rescale", "rescaleX", "rescaleY", "rescaleMin", "rescaleMax", "rescaleMean",
};

} // namespace

EmitterObject::EmitterObject(Vun_Allocator* allocator)
    : DisplayObject(allocator),
      fUpdatePending(false),
      fPositionMode(kAbsolute),
      fParams(),
      fEmitCounter(0.0f),
      fElapsed(0.0f),
      fTextureFileName(allocator),
      fParticles(nullptr),
      fParticleCount(0),
      fMapping(kLegacy),
      fState(kPlaying),
      fTexture(),
      fRenderData(),
      fGeometry(nullptr),
      fShader(nullptr),
      fScene(nullptr) {
    SetClassName("EmitterObject");
}

EmitterObject::~EmitterObject() {
    // fScene is set only at the end of a successful Initialize, so an object that failed to load
    // has nothing to unregister. Leaving the list comes first, so the scene does not keep a
    // pointer to a destroyed object.
    if (fScene) {
        fScene->RemoveUpdatable(this);
        fScene = nullptr;
    }
    Release();
}

// Also used by the failing paths of Initialize, so it has to cope with a half-built object:
// deleting a null array does nothing, and the geometry may not exist yet. The pointers in
// fRenderData are borrowed from fGeometry and fTexture and are cleared along with them.
void EmitterObject::Release() {
    delete[] fParticles;
    fParticles = nullptr;
    fParticleCount = 0;
    if (fGeometry) {
        QueueRelease(fGeometry);
        fGeometry = nullptr;
    }
    fRenderData.fGeometry = nullptr;
    fRenderData.fFillTexture0 = nullptr;
    fTexture = SharedPtr<TextureResource>();
}

// The match is exact and case-sensitive. A null or unknown name gives the caller's default, which
// need not be a valid mapping, so a caller can pass -1 to detect failure.
int32_t EmitterObject::MappingForName(const char* name, int32_t defaultMapping) {
    if (name) {
        for (int32_t i = 0; i < kNumMappings; ++i) {
            if (std::strcmp(name, kMappingNames[i]) == 0) {
                return i;
            }
        }
    }
    return defaultMapping;
}

const char* EmitterObject::NameForMapping(int32_t mapping) {
    return mapping >= 0 && mapping < kNumMappings ? kMappingNames[mapping] : nullptr;
}

// Expects an object that has not been loaded before, because the pool and the geometry are
// assigned without freeing earlier ones. The scene registration is left until nothing can fail any
// more.
bool EmitterObject::Initialize(lua_State* L, Display& display) {
    if (!lua_istable(L, 1)) {
        KestroLuaError(L, "emitter initialization: textureFileName hasn't been specified");
        return false;
    }
    Dictionary dict(L, 1);
    Parameters& p = fParams;

    // The arithmetic yields the enum values directly: true gives 1 - 1 = 0, kRelative, while false
    // or a missing key gives 0 - 1 = -1, kAbsolute. A group can only be chosen later, through
    // SetPositionMode.
    fPositionMode = static_cast<intptr_t>(dict.Boolean("absolutePosition") ? 1 : 0) - 1;
    p.fGravityX = dict.Number("gravityx");
    p.fGravityY = dict.Number("gravityy");
    static const char* const kColorKeys[4][4] = {
        {"startColorRed", "startColorGreen", "startColorBlue", "startColorAlpha"},
        {"startColorVarianceRed", "startColorVarianceGreen", "startColorVarianceBlue", "startColorVarianceAlpha"},
        {"finishColorRed", "finishColorGreen", "finishColorBlue", "finishColorAlpha"},
        {"finishColorVarianceRed", "finishColorVarianceGreen", "finishColorVarianceBlue",
         "finishColorVarianceAlpha"},
    };
    // Rows pair with kColorKeys by index, so both lists must keep the order start, start variance,
    // finish, finish variance.
    float* const colors[4] = {p.fStartColor, p.fStartColorVariance, p.fFinishColor, p.fFinishColorVariance};
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 4; ++i) {
            colors[c][i] = dict.Number(kColorKeys[c][i]);
        }
    }
    p.fStartParticleSize = dict.Number("startParticleSize");
    p.fStartParticleSizeVariance = dict.Number("startParticleSizeVariance");
    p.fFinishParticleSize = dict.Number("finishParticleSize");
    p.fFinishParticleSizeVariance = dict.Number("finishParticleSizeVariance");
    p.fMaxRadius = dict.Number("maxRadius");
    p.fMaxRadiusVariance = dict.Number("maxRadiusVariance");
    p.fMinRadius = dict.Number("minRadius");
    p.fMinRadiusVariance = dict.Number("minRadiusVariance");
    p.fRotatePerSecond = dict.Number("rotatePerSecond");
    p.fRotatePerSecondVariance = dict.Number("rotatePerSecondVariance");
    p.fRotationStart = dict.Number("rotationStart");
    p.fRotationStartVariance = dict.Number("rotationStartVariance");
    p.fRotationEnd = dict.Number("rotationEnd");
    p.fRotationEndVariance = dict.Number("rotationEndVariance");
    p.fSpeed = dict.Number("speed");
    p.fSpeedVariance = dict.Number("speedVariance");
    p.fEmitterType = Vun_SaturatingCast<int32_t>(dict.Raw("emitterType"));
    p.fSourcePositionVarianceX = dict.Number("sourcePositionVariancex");
    p.fSourcePositionVarianceY = dict.Number("sourcePositionVariancey");
    p.fParticleLifespan = dict.Number("particleLifespan");
    p.fParticleLifespanVariance = dict.Number("particleLifespanVariance");
    p.fAngle = dict.Number("angle");
    p.fAngleVariance = dict.Number("angleVariance");
    p.fRadialAcceleration = dict.Number("radialAcceleration");
    p.fRadialAccelVariance = dict.Number("radialAccelVariance");
    p.fTangentialAcceleration = dict.Number("tangentialAcceleration");
    p.fTangentialAccelVariance = dict.Number("tangentialAccelVariance");
    p.fMaxParticles = Vun_SaturatingCast<int32_t>(dict.Raw("maxParticles"));
    p.fDuration = dict.Number("duration");
    p.fBlendFuncSource = Vun_SaturatingCast<int32_t>(dict.Raw("blendFuncSource"));
    p.fBlendFuncDestination = Vun_SaturatingCast<int32_t>(dict.Raw("blendFuncDestination"));

    // A negative count would wrap the allocation; it counts as missing.
    if (p.fMaxParticles <= 0) {
        p.fMaxParticles = 1;
        KestroLuaWarning(L, "Invalid Particle Designer file - \"maxParticles\" MUST be non-zero. We'll set this to 1 for now. Please adjust this value in Particle Designer and re-export the effect");
    } else if (p.fMaxParticles > kMaxParticlesLimit) {
        KestroLuaWarning(L, "emitter initialization: \"maxParticles\" (%d) is too large. Using %d instead",
                         p.fMaxParticles, kMaxParticlesLimit);
        p.fMaxParticles = kMaxParticlesLimit;
    }
    // Only an exact zero is replaced. The value is stored directly and not through
    // SetParticleLifespan, so 0.01 stays 0.01. Zero has to go because the emission rate divides by
    // it: 100 particles living 2 seconds give 50 per second, which keeps the pool about full.
    if (p.fParticleLifespan == 0.0f) {
        p.fParticleLifespan = kMinParticleLifespan;
        KestroLuaWarning(L, "Invalid Particle Designer file - \"particleLifespan\" MUST be non-zero. We'll set this to %g for now. Please adjust this value in Particle Designer and re-export the effect",
                         static_cast<double>(kMinParticleLifespan));
    }
    // A negative lifespan would give a negative rate that never emits.
    SetEmissionRate(static_cast<float>(p.fMaxParticles) / p.fParticleLifespan);
    fEmitCounter = 0.0f;
    fParticleCount = 0;
    // The trailing parentheses value-initialise the array, so the plain float members start at
    // zero.
    fParticles = new Particle[static_cast<size_t>(p.fMaxParticles)]();

    lua_getfield(L, 1, "emitterMapping");
    // The type is tested exactly because Lua's string conversion would also accept numbers. An
    // unknown name falls back to kRescale, as does any other true value such as a number or true;
    // only nil or false takes the display's default.
    if (lua_type(L, -1) == LUA_TSTRING) {
        fMapping = MappingForName(lua_tostring(L, -1), kRescale);
    } else if (lua_toboolean(L, -1)) {
        fMapping = kRescale;
    } else {
        fMapping = display.GetDefaults().GetEmitterMapping();
    }
    lua_pop(L, 1);

    const std::string textureName = dict.Text("textureFileName");
    if (textureName.empty()) {
        // The particle pool already exists here, so a failed load has to give it back before
        // returning.
        Release();
        KestroLuaError(L, "emitter initialization: textureFileName hasn't been specified");
        return false;
    }
    fTextureFileName.Set(textureName.c_str());

    const int baseDir =
        lua_islightuserdata(L, 2) ? LuaBaseDirectory::ToDirectory(L, 2, MPlatform::kResourceDir) : MPlatform::kResourceDir;
    fTexture = display.GetTextureFactory().FindOrCreate(textureName.c_str(), baseDir, 0, false);
    if (fTexture.IsNull()) {
        Release();
        KestroLuaError(L, "emitter initialization: can't find texture name: %s", textureName.c_str());
        return false;
    }

    // Two separate triangles per particle, without indices. At the limit of 65536 particles this
    // is 393216 vertices, far from overflowing.
    const uint32_t vertexCount = static_cast<uint32_t>(p.fMaxParticles) * 6u;
    fGeometry = new Geometry(GetAllocator(), Geometry::kTriangles, vertexCount, 0, false);
    // The corner order is bottom left, top right, top left, then bottom left, bottom right, top
    // right, and must match the corners array in WriteQuad. These coordinates are written only
    // here; later steps change just position and colour, so they stay valid when a slot passes to
    // another particle.
    static const float kTexCoords[6][2] = {{0, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}};
    Geometry::Vertex* vertices = fGeometry->GetVertexData();
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Geometry::Vertex& v = vertices[i];
        v.Zero();
        v.u = kTexCoords[i % 6][0];
        v.v = kTexCoords[i % 6][1];
    }
    // The buffer is allocated for the full pool but nothing counts as used until EmitParticle
    // raises the number.
    fGeometry->SetVerticesUsed(0);
    fGeometry->SetPrimitiveType(Geometry::kTriangles);

    fRenderData.fGeometry = fGeometry;
    fRenderData.fFillTexture0 = &fTexture->GetTexture();
    // fShader may stay null, without a factory or a default shader. Loading still succeeds then;
    // Prepare skips the shader and Draw returns early.
    if (ShaderFactory* factory = display.GetShaderFactory()) {
        fShader = factory->GetDefaultShader();
        if (fShader) {
            fShader->PushUniforms(fRenderData);
        }
    }
    const BlendMode::Param source = BlendMode::ParamForGLenum(static_cast<uint32_t>(p.fBlendFuncSource));
    const BlendMode::Param destination = BlendMode::ParamForGLenum(static_cast<uint32_t>(p.fBlendFuncDestination));
    fRenderData.fBlendMode = BlendMode(source, destination, source, destination);

    fScene = &display.GetScene();
    fScene->AddUpdatable(this);
    return true;
}

// After a stop, the particles still alive are expired by zeroing their lifetime, and the next
// Simulate removes them. After a pause nothing is touched, so the effect goes on where it froze.
void EmitterObject::Start() {
    if (fState == kStopped) {
        for (int32_t i = 0; i < fParticleCount; ++i) {
            fParticles[i].fTimeToLive = 0.0f;
        }
        fEmitCounter = 0.0f;
    }
    fState = kPlaying;
}

// Ends emission only: Simulate keeps ageing and drawing the remaining particles until they run
// out.
void EmitterObject::Stop() {
    fState = kStopped;
}

// Simulate returns early in this state, so particles, emission counter and elapsed time all stay
// frozen.
void EmitterObject::Pause() {
    fState = kPaused;
}

void EmitterObject::SetEmissionRate(float rate) {
    // The floor keeps the period 1 / rate in Simulate finite and positive. A negative or NaN rate
    // fails the comparison and takes the floor too.
    fParams.fEmissionRate = rate > kEpsilon ? rate : kEpsilon;
}

void EmitterObject::SetParticleLifespan(float seconds) {
    // Affects particles emitted from now on; the emission rate is not recomputed from it.
    fParams.fParticleLifespan = seconds > kMinParticleLifespan ? seconds : kMinParticleLifespan;
}

const char* EmitterObject::GetStateName() const {
    switch (fState) {
    case kPlaying:
        return "playing";
    case kStopped:
        return "stopped";
    case kPaused:
        return "paused";
    default:
        return "UNKNOWN";
    }
}

bool EmitterObject::ValidatePositionMode() {
    if (fPositionMode == kAbsolute || fPositionMode == kRelative) {
        return true;
    }
    // The stored group is only compared, never reached, until it is found
    // among the ancestors: it may be gone.
    const GroupObject* group = reinterpret_cast<const GroupObject*>(fPositionMode);
    const DisplayObject* object = this;
    // The walk ends at an object marked kIsOffscreenOwned, so a group above such an object does
    // not count as an ancestor.
    while (!object->IsProperty(kIsOffscreenOwned)) {
        const GroupObject* parent = object->GetParent();
        if (!parent) {
            break;
        }
        if (parent == group) {
            return true;
        }
        object = parent;
    }
    fPositionMode = kAbsolute;
    return false;
}

// The stored address is returned without checking that the group still exists. Call
// ValidatePositionMode first when the hierarchy may have changed, as Simulate does.
GroupObject* EmitterObject::GetPositionGroup() const {
    if (fPositionMode == kAbsolute || fPositionMode == kRelative) {
        return nullptr;
    }
    return reinterpret_cast<GroupObject*>(fPositionMode);
}

// Fills the first free slot and does nothing when the pool is full. A variance scales a random
// factor between -1 and 1, so a speed of 100 with variance 20 lies between 80 and 120.
void EmitterObject::EmitParticle(const Matrix& emission) {
    if (fParticleCount >= fParams.fMaxParticles || !fParticles) {
        return;
    }
    const Parameters& p = fParams;
    Particle& particle = fParticles[fParticleCount];
    particle.fBirthMatrix = emission;
    // The start position is relative to the emitter; the birth matrix places it. Radial emitters
    // replace it in the first UpdateParticle.
    particle.fX = p.fSourcePositionVarianceX * Random();
    particle.fY = p.fSourcePositionVarianceY * Random();

    const float direction = (p.fAngle + p.fAngleVariance * Random()) * kDegreesToRadians;
    const float speed = NonNegative(p.fSpeed + p.fSpeedVariance * Random());
    particle.fVelocityX = std::cos(direction) * speed;
    particle.fVelocityY = std::sin(direction) * speed;

    // The lifetime is drawn before the changes per second because they all divide by it. A large
    // variance can bring it to zero, and such a particle is removed in the step that emitted it.
    const float ttl = NonNegative(p.fParticleLifespan + p.fParticleLifespanVariance * Random());
    particle.fTimeToLive = ttl;

    particle.fRadius = NonNegative(p.fMaxRadius + p.fMaxRadiusVariance * Random());
    particle.fRadiusDelta = Delta(NonNegative(p.fMinRadius + p.fMinRadiusVariance * Random()), particle.fRadius, ttl);

    // A fresh random draw, independent of the velocity direction above. Only the radial emitter
    // uses this angle.
    particle.fAngle = (p.fAngle + p.fAngleVariance * Random()) * kDegreesToRadians;
    // Holds radians per second whatever the name says, since UpdateParticle adds it straight to an
    // angle in radians.
    particle.fDegreesPerSecond = (p.fRotatePerSecond + p.fRotatePerSecondVariance * Random()) * kDegreesToRadians;

    particle.fRadialAcceleration = p.fRadialAcceleration + p.fRadialAccelVariance * Random();
    particle.fTangentialAcceleration = p.fTangentialAcceleration + p.fTangentialAccelVariance * Random();

    particle.fSize = NonNegative(p.fStartParticleSize + p.fStartParticleSizeVariance * Random());
    particle.fSizeDelta =
        Delta(NonNegative(p.fFinishParticleSize + p.fFinishParticleSizeVariance * Random()), particle.fSize, ttl);

    for (int i = 0; i < 4; ++i) {
        particle.fColor[i] = Clamp01(p.fStartColor[i] + p.fStartColorVariance[i] * Random());
    }
    // Both ends are clamped before the change is computed, so the colour moves in a straight line
    // between two valid values over the particle's life.
    for (int i = 0; i < 4; ++i) {
        const float finish = Clamp01(p.fFinishColor[i] + p.fFinishColorVariance[i] * Random());
        particle.fColorDelta[i] = Delta(finish, particle.fColor[i], ttl);
    }

    // Stays in degrees, unlike fAngle; WriteQuad converts it.
    particle.fRotation = p.fRotationStart + p.fRotationStartVariance * Random();
    particle.fRotationDelta = Delta(p.fRotationEnd + p.fRotationEndVariance * Random(), particle.fRotation, ttl);

    ++fParticleCount;
    fGeometry->SetVerticesUsed(static_cast<uint32_t>(fParticleCount) * 6u);
}

void EmitterObject::UpdateParticle(Particle& particle, float dt) const {
    particle.fTimeToLive -= dt;
    // Written as a negation so that NaN counts as expired. The other fields are left stale, which
    // is harmless because Simulate discards the particle.
    if (!(particle.fTimeToLive > 0.0f)) {
        return;
    }
    // Type 1 is the radial emitter: position follows from angle and radius alone, and velocity,
    // gravity and start position have no effect. The minus signs put the particle opposite its
    // angle, so angle 0 with radius 10 gives (-10, 0). Other types use the gravity model.
    if (fParams.fEmitterType == 1) {
        particle.fAngle += particle.fDegreesPerSecond * dt;
        particle.fRadius += particle.fRadiusDelta * dt;
        particle.fX = -std::cos(particle.fAngle) * particle.fRadius;
        particle.fY = -std::sin(particle.fAngle) * particle.fRadius;
    } else {
        float nx = particle.fX;
        float ny = particle.fY;
        // The unit vector away from the emitter's origin carries the radial pull, and the same
        // vector turned a quarter carries the tangential one. At (3, 4) the length is 5, the
        // radial direction (0.6, 0.8) and the tangential one (-0.8, 0.6). Too close to the origin
        // the vector is left unscaled to avoid dividing by zero.
        const float length = std::sqrt(nx * nx + ny * ny);
        if (length >= kEpsilon) {
            nx /= length;
            ny /= length;
        }
        const float ax = fParams.fGravityX + nx * particle.fRadialAcceleration - ny * particle.fTangentialAcceleration;
        const float ay = fParams.fGravityY + ny * particle.fRadialAcceleration + nx * particle.fTangentialAcceleration;
        particle.fVelocityX += ax * dt;
        particle.fVelocityY += ay * dt;
        // Uses the velocity already updated in this step, so the order of these additions affects
        // the path.
        particle.fX += particle.fVelocityX * dt;
        particle.fY += particle.fVelocityY * dt;
    }
    for (int i = 0; i < 4; ++i) {
        particle.fColor[i] += particle.fColorDelta[i] * dt;
    }
    // Rounding or a long last step could push a shrinking size below zero, which would turn the
    // quad inside out.
    particle.fSize = NonNegative(particle.fSize + particle.fSizeDelta * dt);
    particle.fRotation += particle.fRotationDelta * dt;
}

void EmitterObject::WriteQuad(const Particle& particle, Geometry::Vertex* vertices) const {
    // Chooses the space the particle lives in. With a group, the birth matrix is relative to that
    // group and the group's current matrix goes in front, so particles follow the group. In
    // relative mode the emitter's current matrix carries them all along. In absolute mode the
    // birth matrix alone applies, so moving the emitter leaves existing particles where they are.
    Matrix frame;
    if (GroupObject* group = GetPositionGroup()) {
        frame = group->GetSrcToDstMatrix();
        frame.Concat(particle.fBirthMatrix);
    } else if (fPositionMode == kRelative) {
        frame = GetSrcToDstMatrix();
    } else {
        frame = particle.fBirthMatrix;
    }
    Vertex2 centre{particle.fX, particle.fY};
    frame.Apply(centre);

    const float alphaFactor = static_cast<float>(GetEffectiveAlpha()) / 255.0f;
    const PlatformBitmap* bitmap = fTexture.NotNull() ? fTexture->GetBitmap() : nullptr;
    const bool premultiplied = bitmap && bitmap->IsProperty(PlatformBitmap::kIsPremultiplied);
    // A premultiplied texture needs the object's alpha in the colour channels too. With an
    // effective alpha of 128, full red becomes 128 for such a texture and stays 255 otherwise; the
    // alpha channel is scaled in both cases.
    const float colorFactor = premultiplied ? alphaFactor : 1.0f;
    const uint8_t r = ToByte(particle.fColor[0] * colorFactor);
    const uint8_t g = ToByte(particle.fColor[1] * colorFactor);
    const uint8_t b = ToByte(particle.fColor[2] * colorFactor);
    const uint8_t a = ToByte(particle.fColor[3] * alphaFactor);

    // The quad's axes per unit of particle size. Legacy mapping keeps these, so size and rotation
    // ignore the scale and turn of the frame; only the centre is transformed.
    Vertex2 x{1.0f, 0.0f};
    Vertex2 y{0.0f, 1.0f};
    if (fMapping != kLegacy) {
        // Transforming points one unit from the centre and subtracting the transformed centre
        // leaves the frame's axes without its translation. kRescale uses both as they are, so the
        // quad stretches and skews with the frame.
        Vertex2 px{particle.fX + 1.0f, particle.fY};
        Vertex2 py{particle.fX, particle.fY + 1.0f};
        frame.Apply(px);
        frame.Apply(py);
        x = Vertex2{px.x - centre.x, px.y - centre.y};
        y = Vertex2{py.x - centre.x, py.y - centre.y};
        const float lx = std::sqrt(x.x * x.x + x.y * x.y);
        const float ly = std::sqrt(y.x * y.x + y.y * y.y);
        int32_t mapping = fMapping;
        if (mapping == kRescaleMean) {
            if (lx >= kEpsilon && ly >= kEpsilon) {
                const float mean = 0.5f * (lx + ly);
                // Only x is scaled, which makes the product of the two lengths equal the squared
                // mean. Lengths 2 and 8 have mean 5 and factor 2.5 * 0.625 = 1.5625, so x becomes
                // 3.125 long and 3.125 * 8 = 25.
                const float factor = (mean / lx) * (mean / ly);
                x.x *= factor;
                x.y *= factor;
            } else {
                // A collapsed axis would be divided by, so the longer axis is used instead.
                mapping = kRescaleMax;
            }
        }
        // Min and max are reduced to one of the single-axis mappings; equal lengths choose x.
        if (mapping == kRescaleMin) {
            mapping = lx <= ly ? kRescaleX : kRescaleY;
        } else if (mapping == kRescaleMax) {
            mapping = lx >= ly ? kRescaleX : kRescaleY;
        }
        // The other axis is rebuilt as a quarter turn of the kept one, giving a square quad
        // without skew or mirroring: x = (2, 0) gives y = (0, 2), and y = (0, 3) gives x = (3, 0).
        if (mapping == kRescaleX) {
            y = Vertex2{-x.y, x.x};
        } else if (mapping == kRescaleY) {
            x = Vertex2{y.y, -y.x};
        }
    }
    // The turn comes after the mapping, so it rotates the finished axes and adds no skew of its
    // own.
    if (particle.fRotation != 0.0f) {
        const float radians = particle.fRotation * kDegreesToRadians;
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        x = Vertex2{x.x * c - x.y * s, x.x * s + x.y * c};
        y = Vertex2{y.x * c - y.y * s, y.x * s + y.y * c};
    }
    // Corners lie half a size along each axis from the centre: size 10 at (100, 50) with unit axes
    // spans (95, 45) to (105, 55).
    const float h = 0.5f * particle.fSize;
    const Vertex2 topLeft{centre.x - h * (x.x + y.x), centre.y - h * (x.y + y.y)};
    const Vertex2 topRight{centre.x + h * x.x - h * y.x, centre.y + h * x.y - h * y.y};
    const Vertex2 bottomLeft{centre.x - h * x.x + h * y.x, centre.y - h * x.y + h * y.y};
    const Vertex2 bottomRight{centre.x + h * (x.x + y.x), centre.y + h * (x.y + y.y)};
    const Vertex2* corners[6] = {&bottomLeft, &topRight, &topLeft, &bottomLeft, &bottomRight, &topRight};
    // Parameters large enough to overflow give no area rather than
    // not-a-number vertices.
    const bool finite = std::isfinite(topLeft.x + topLeft.y + topRight.x + topRight.y + bottomLeft.x +
                                      bottomLeft.y + bottomRight.x + bottomRight.y);
    // Testing the sum covers all eight coordinates, since infinity and NaN survive addition. When
    // it fails, all six vertices collapse onto one point.
    for (int i = 0; i < 6; ++i) {
        Geometry::Vertex& v = vertices[i];
        v.x = finite ? corners[i]->x : 0.0f;
        v.y = finite ? corners[i]->y : 0.0f;
        v.rs = r;
        v.gs = g;
        v.bs = b;
        v.as = a;
    }
}

void EmitterObject::Simulate(float frameDelta) {
    if (!fUpdatePending) {
        return;
    }
    // Cleared before the state is checked, so a paused emitter also consumes the request and does
    // not catch up later.
    fUpdatePending = false;
    if (fState == kPaused || !fParticles || !fGeometry) {
        return;
    }
    // Must come before GetPositionGroup is used below and in WriteQuad, both of which reach into
    // the group.
    ValidatePositionMode();
    // A negative or NaN delta also takes 1/30 second; exactly 1.0 is kept.
    const float dt = (frameDelta > 1.0f || !(frameDelta >= 0.0f)) ? 1.0f / 30.0f : frameDelta;

    if (fState != kStopped) {
        // Time is counted towards emission only while there is room, so a full pool does not build
        // up a burst for later.
        if (fParticleCount < fParams.fMaxParticles) {
            fEmitCounter += dt;
            const float period = 1.0f / fParams.fEmissionRate;
            if (fEmitCounter > period) {
                Matrix emission = GetSrcToDstMatrix();
                if (GroupObject* group = GetPositionGroup()) {
                    // Expresses the emitter's placement relative to the group. WriteQuad puts the
                    // group's current matrix in front again, so later movement of the group
                    // carries the particle with it.
                    group->GetSrcToDstMatrix().Invert(emission);
                    emission.Concat(GetSrcToDstMatrix());
                }
                EmitParticle(emission);
                // Pays off the counter one period at a time and carries the rest over. At 50 per
                // second the period is 0.02, so a step of 0.05 from zero emits two particles and
                // leaves about 0.01. All particles of one step share the same emission matrix.
                for (;;) {
                    fEmitCounter -= period;
                    if (fParticleCount >= fParams.fMaxParticles || !(fEmitCounter > period)) {
                        break;
                    }
                    EmitParticle(emission);
                }
            }
        }
        fElapsed += dt;
        // A duration of -1 runs without end. The check follows emission, so the step that passes
        // the duration still emits, and the particles then die out as after Stop.
        if (fParams.fDuration != -1.0f && fParams.fDuration < fElapsed) {
            fState = kStopped;
        }
    }

    Geometry::Vertex* vertices = fGeometry->GetVertexData();
    int32_t i = 0;
    // New particles are aged in the step that emitted them. A dead one is overwritten by the last
    // live one and i stays put, so the moved particle, not yet updated, is handled next. This
    // keeps the pool packed but does not preserve drawing order.
    while (i < fParticleCount) {
        Particle& particle = fParticles[i];
        UpdateParticle(particle, dt);
        if (particle.fTimeToLive > 0.0f) {
            WriteQuad(particle, vertices + 6 * i);
            ++i;
        } else {
            particle = fParticles[fParticleCount - 1];
            --fParticleCount;
            fGeometry->SetVerticesUsed(static_cast<uint32_t>(fParticleCount) * 6u);
        }
    }
    // The vertices were changed in place through the raw pointer, so the geometry has to be told,
    // even when the last particle has just gone.
    fGeometry->Invalidate();
}

void EmitterObject::Prepare(const Display& display) {
    // When no update is due the pending flag survives, and the simulation waits without advancing.
    if (!ShouldUpdate()) {
        return;
    }
    Simulate(display.GetFrameDelta());
    DisplayObject::Prepare(display);
    if (fShader) {
        fShader->Prepare(fRenderData, 0, 0, 0);
    }
    ClearDirty(kGeometryFlag | kPaintFlag | kColorFlag | kProgramFlag | 0x20);
}

void EmitterObject::Draw(Renderer& renderer) const {
    if (!ShouldDraw() || !fShader || !fGeometry || !fRenderData.fProgram) {
        return;
    }
    if (fGeometry->GetVerticesUsed() == 0) {
        return;
    }
    fShader->Draw(renderer, fRenderData);
}

void EmitterObject::GetSelfBounds(Rect& rect) const {
    // A fixed unit square around the origin, whatever the particles do. They can travel far
    // outside it, which is why CanCull returns false.
    rect = Rect(-0.5f, -0.5f, 0.5f, 0.5f);
}

void EmitterObject::DidSetMask(BitmapMask* mask, Uniform* uniform) {
    // Removing the mask passes null and clears both fields; the uniform is kept only together with
    // a texture.
    Texture* texture = mask ? mask->GetPaint().GetTexture() : nullptr;
    fRenderData.SetMaskTexture(texture);
    fRenderData.SetMaskUniform(texture ? uniform : nullptr);
}

} // namespace Vun
