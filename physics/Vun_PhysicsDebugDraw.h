// The physics debug view: the kit's debug-draw interface drawn through the
// engine's renderer with the flat-colour shader. Shapes are drawn where their
// display objects are shown, in content units (metres x pixels per metre).
#pragma once

#include "Vun_PhysicsWorld.h"
#include "Vun_RenderData.h"

#include <box2d/box2d.h>

namespace Vun {

class Display;
class Geometry;
class Shader;

class PhysicsDebugDraw : public b2Draw, public MPhysicsDebugDraw {
public:
    // The kit's shapes, joints, pairs and centres of mass, and particles.
    static constexpr uint32 kParticleBit = 0x20;
    static constexpr uint32 kStartFlags = 59;
    // The parts drawn here rather than by the kit.
    static constexpr uint32 kOwnFlags = 0x33;

    PhysicsDebugDraw(PhysicsWorld& world, Display& display);
    ~PhysicsDebugDraw() override;

    PhysicsDebugDraw(const PhysicsDebugDraw&) = delete;
    PhysicsDebugDraw& operator=(const PhysicsDebugDraw&) = delete;

    void Draw(Renderer& renderer) override;

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    // A filled and outlined circle per particle centre, white, moved by
    // offset (the particles are drawn where their system object shows them).
    void DrawParticles(const b2Vec2* centers, float radius, const b2Vec2& offset, int32 count);
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;
    // The four corners as a line loop.
    void DrawRectangle(const b2Vec2& lower, const b2Vec2& upper, const b2Color& color);

private:
    b2Transform DebugTransform(b2Body& body) const;
    void DrawShapes(b2Body& body, const b2Transform& xf);
    void DrawJoint(b2Joint& joint);
    // Fills the geometry with the scaled vertices and inserts it.
    void Insert(int mode, const b2Vec2* vertices, int32 count, const b2Color& color, float alpha);
    void InsertCircle(const b2Vec2& center, float radius, const b2Color& color);

    PhysicsWorld& fWorld;
    Renderer* fRenderer = nullptr;
    float fPixelsPerMeter = 1.0f;
    float fMetersPerPixel = 1.0f;
    RenderData fData;
    Shader* fShader = nullptr;
};

} // namespace Vun
