// A particle emitter: a display object that simulates a 2D particle system
// described by an emitter parameter dictionary (gravity or radial emitters,
// colours, sizes, rotation, speed, lifespan) and draws each live particle as
// a textured quad through the display's default shader. It registers itself
// with the scene's updatables, so the scene draws every frame while it lives.
#pragma once

#include "Vun_DisplayObject.h"
#include "Vun_Geometry.h"
#include "Vun_Matrix.h"
#include "Vun_RenderData.h"
#include "Vun_Scene.h"
#include "Vun_SharedPtr.h"
#include "Vun_String.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class Geometry;
class Shader;
class TextureResource;

class EmitterObject : public DisplayObject, public MUpdatable {
public:
    enum PositionMode : intptr_t {
        kAbsolute = -1,
        kRelative = 0,
    };

    enum State : int32_t {
        kPlaying = 0,
        kStopped = 1,
        kPaused = 2,
    };

    enum Mapping : int32_t {
        kLegacy = 0,
        kRescale = 1,
        kRescaleX = 2,
        kRescaleY = 3,
        kRescaleMin = 4,
        kRescaleMax = 5,
        kRescaleMean = 6,
        kNumMappings,
    };

    // A dictionary asking for more particles than this gets this many.
    static constexpr int32_t kMaxParticlesLimit = 65536;
    static constexpr float kMinParticleLifespan = 0.05f;

    struct Particle {
        Matrix fBirthMatrix;
        float fX, fY;
        float fVelocityX, fVelocityY;
        float fColor[4];
        float fColorDelta[4];
        float fRotation, fRotationDelta;
        float fRadialAcceleration;
        float fTangentialAcceleration;
        float fRadius, fRadiusDelta;
        float fAngle, fDegreesPerSecond;
        float fSize, fSizeDelta;
        float fTimeToLive;
    };

    // The float parameters in dictionary/property order.
    struct Parameters {
        float fGravityX, fGravityY;
        float fStartColor[4];
        float fStartColorVariance[4];
        float fFinishColor[4];
        float fFinishColorVariance[4];
        float fStartParticleSize, fStartParticleSizeVariance;
        float fFinishParticleSize, fFinishParticleSizeVariance;
        float fMaxRadius, fMaxRadiusVariance;
        float fMinRadius, fMinRadiusVariance;
        float fRotatePerSecond, fRotatePerSecondVariance;
        float fRotationStart, fRotationStartVariance;
        float fRotationEnd, fRotationEndVariance;
        float fSpeed, fSpeedVariance;
        float fEmissionRate;
        float fRadialAcceleration, fRadialAccelVariance;
        float fTangentialAcceleration, fTangentialAccelVariance;
        float fSourcePositionVarianceX, fSourcePositionVarianceY;
        float fAngle, fAngleVariance;
        float fParticleLifespan, fParticleLifespanVariance;
        int32_t fEmitterType;
        int32_t fMaxParticles;
        float fDuration;
        int32_t fBlendFuncSource, fBlendFuncDestination;
    };

    explicit EmitterObject(Vun_Allocator* allocator);
    ~EmitterObject() override;

    // Loads the parameter table at index 1 with an optional base-directory
    // constant at index 2. False (logged) when the table names no texture or
    // the texture cannot be found.
    bool Initialize(lua_State* L, Display& display);

    void Start();
    void Stop();
    void Pause();

    // One simulation step of frameDelta seconds (steps over a second count as
    // 1/30 s); only while an update is pending.
    void Simulate(float frameDelta);

    // Stored as max(rate, 2^-23).
    void SetEmissionRate(float rate);
    // Stored as max(seconds, 0.05).
    void SetParticleLifespan(float seconds);

    int32_t GetState() const { return fState; }
    const char* GetStateName() const;
    // A group position mode whose group is no longer an ancestor becomes
    // absolute; false then.
    bool ValidatePositionMode();
    intptr_t GetPositionMode() const { return fPositionMode; }
    void SetPositionMode(intptr_t mode) { fPositionMode = mode; }
    // The group whose frame the particles keep, or null for the plain modes.
    GroupObject* GetPositionGroup() const;

    int32_t GetMapping() const { return fMapping; }
    void SetMapping(int32_t mapping) { fMapping = mapping; }
    int32_t GetParticleCount() const { return fParticleCount; }
    const Particle* GetParticles() const { return fParticles; }
    float GetElapsed() const { return fElapsed; }
    float GetEmitCounter() const { return fEmitCounter; }
    const char* GetTextureFileName() const { return fTextureFileName.GetString(); }
    Parameters& GetParameters() { return fParams; }
    const Parameters& GetParameters() const { return fParams; }
    Geometry* GetGeometry() const { return fGeometry; }
    const RenderData& GetRenderData() const { return fRenderData; }
    bool IsUpdatePending() const { return fUpdatePending; }

    static int32_t MappingForName(const char* name, int32_t defaultMapping);
    static const char* DefaultMappingName() { return "legacy"; }
    static const char* NameForMapping(int32_t mapping);

    // MUpdatable
    void QueueUpdate() override { fUpdatePending = true; }

    // DisplayObject
    void Prepare(const Display& display) override;
    void Draw(Renderer& renderer) const override;
    void GetSelfBounds(Rect& rect) const override;
    bool HitTest(float x, float y) override { return false; }
    bool CanCull() const override { return false; }
    void DidSetMask(BitmapMask* mask, Uniform* uniform) override;
    const LuaProxyVTable& GetProxyVTable() const override;

private:
    void Release();
    void EmitParticle(const Matrix& emission);
    void UpdateParticle(Particle& particle, float dt) const;
    void WriteQuad(const Particle& particle, Geometry::Vertex* vertices) const;

    bool fUpdatePending;
    intptr_t fPositionMode;
    Parameters fParams;
    float fEmitCounter;
    float fElapsed;
    String fTextureFileName;
    Particle* fParticles;
    int32_t fParticleCount;
    int32_t fMapping;
    int32_t fState;
    SharedPtr<TextureResource> fTexture;
    RenderData fRenderData;
    Geometry* fGeometry;
    Shader* fShader;
    Scene* fScene;
};

} // namespace Vun
