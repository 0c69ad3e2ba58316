// A particle system of the physics world as a display object: it owns the
// system, draws every particle as a textured square of its colour (one
// draw per system) and is what the particles' collision events name as
// their particle system. The particles are simulated in world coordinates;
// moving the object only moves where they are drawn.
#pragma once

#include "Vun_DisplayObject.h"
#include "Vun_RenderData.h"
#include "Vun_Scene.h"
#include "Vun_SharedPtr.h"

#include <cstdint>

struct lua_State;
class b2World;

namespace Vun {

namespace Particles {
class ParticleSystem;
}

class Display;
class Geometry;
class PhysicsWorld;
class Shader;
class TextureResource;

class ParticleSystemObject : public DisplayObject, public MUpdatable {
public:
    explicit ParticleSystemObject(Vun_Allocator* allocator);
    ~ParticleSystemObject() override;

    // Reads the parameter table at index 1 and makes the system; raises the
    // Lua error of what is missing. False for a failure that raised nothing.
    bool Initialize(lua_State* L, Display& display, PhysicsWorld& world);

    // The world is going: the object lets go of its system and world, then
    // draws nothing and answers nothing.
    void DetachParticleSystem();

    Particles::ParticleSystem* GetParticleSystem() const { return fParticleSystem; }
    PhysicsWorld* GetPhysicsWorld() const { return fPhysicsWorld; }
    float GetPixelsPerMeter() const { return fPixelsPerMeter; }
    float GetMetersPerPixel() const { return fMetersPerPixel; }
    float GetImageRadiusX() const { return fImageRadiusX; }
    float GetImageRadiusY() const { return fImageRadiusY; }
    void SetImageRadius(float radius);
    const RenderData& GetRenderData() const { return fRenderData; }
    const Geometry* GetGeometry() const { return fGeometry; }

    // MUpdatable
    void QueueUpdate() override { fVerticesDirty = true; }

    // DisplayObject
    void Prepare(const Display& display) override;
    void Draw(Renderer& renderer) const override;
    void GetSelfBounds(Rect& rect) const override;
    bool HitTest(float x, float y) override { return false; }
    bool CanCull() const override { return false; }
    const LuaProxyVTable& GetProxyVTable() const override;

    virtual void InvalidateVertices() { fVerticesDirty = true; }
    virtual bool IsSpecial() const { return false; }

private:
    void UpdateGeometry();

    bool fVerticesDirty = true;
    float fPixelsPerMeter = 30.0f;
    float fMetersPerPixel = 1.0f / 30.0f;
    float fImageRadiusX = 0.0f;
    float fImageRadiusY = 0.0f;
    PhysicsWorld* fPhysicsWorld = nullptr;
    b2World* fWorld = nullptr;
    Particles::ParticleSystem* fParticleSystem = nullptr;
    SharedPtr<TextureResource> fTexture;
    Geometry* fGeometry = nullptr;
    RenderData fRenderData;
    Shader* fShader = nullptr;
    Scene* fScene = nullptr;
};

} // namespace Vun
