/*
 * Draws bodies, joints and particles as coloured lines and translucent fills for debugging. Draw
 * takes the renderer and the scale for one pass, walks the world's lists itself for shapes,
 * joints, axes and particles, then lets the kit draw what remains through the same virtual
 * methods. The drawing methods work in metres and end in Insert, which scales to pixels, fills the
 * one shared geometry and hands it to the renderer. The renderer pointer is set just while Draw
 * runs, so a call outside it draws nothing.
 */
#include "Vun_PhysicsDebugDraw.h"

#include "Vun_Display.h"
#include "Vun_DisplayObject.h"
#include "Vun_Geometry.h"
#include "Vun_Matrix.h"
#include "Vun_ParticleSystem.h"
#include "Vun_ParticleSystemObject.h"
#include "Vun_PhysicsJoint.h"
#include "Vun_Renderer.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_Vertex2.h"

#include <algorithm>
#include <cmath>

namespace Vun {

namespace {

constexpr int32 kCircleSegments = 16;
// A full turn split over the segments: 2 pi / 16 is about 0.3927 radians, so this has to change
// with kCircleSegments.
constexpr float kCircleStep = 0.3926991f;
constexpr float kAxisLength = 0.4f;
constexpr float kChainPointRadius = 0.05f;
constexpr float kTouchPointPixels = 3.0f;

const b2Color kJointColor(0.5f, 0.8f, 0.8f);
const b2Color kTouchColor(0.0f, 1.0f, 0.0f);

// A disabled body gets its own colour whatever its type, so that test comes first; awake and
// asleep are told apart for dynamic bodies alone.
b2Color BodyColor(const b2Body& body) {
    if (!body.IsEnabled()) {
        return b2Color(0.5f, 0.5f, 0.3f);
    }
    switch (body.GetType()) {
    case b2_staticBody:
        return b2Color(0.5f, 0.9f, 0.5f);
    case b2_kinematicBody:
        return b2Color(0.5f, 0.5f, 0.9f);
    default:
        return body.IsAwake() ? b2Color(0.95f, 0.75f, 0.5f) : b2Color(0.55f, 0.55f, 0.55f);
    }
}

// Clamped before scaling so a colour outside 0 to 1 cannot wrap round in the byte; 0.5 gives
// 127.5, which rounds to 128.
uint8_t Byte(float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

} // namespace

PhysicsDebugDraw::PhysicsDebugDraw(PhysicsWorld& world, Display& display) : fWorld(world) {
    SetFlags(kStartFlags);
    fData.fGeometry = new Geometry(display.GetAllocator(), Geometry::kLines, 0, 0, false);
    // Without a factory or a shader, Prepare is not called; Insert checks fProgram and draws
    // nothing while it is null.
    if (ShaderFactory* factory = display.GetShaderFactory()) {
        fShader = factory->NewShader(1, "color");
        if (fShader) {
            fShader->Prepare(fData, 0, 0, 0);
        }
    }
}

PhysicsDebugDraw::~PhysicsDebugDraw() {
    delete fShader;
    delete fData.fGeometry;
}

void PhysicsDebugDraw::Draw(Renderer& renderer) {
    b2World* world = fWorld.GetWorld();
    if (!world) {
        return;
    }
    fRenderer = &renderer;
    fPixelsPerMeter = fWorld.GetPixelsPerMeter();
    fMetersPerPixel = 1.0f / fPixelsPerMeter;
    const uint32 flags = GetFlags();
    if (flags & kOwnFlags) {
        for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
            // A body with no display object has no place on screen to be drawn at, so it is passed
            // over.
            if (!PhysicsWorld::GetOwner(*body)) {
                continue;
            }
            const b2Transform xf = DebugTransform(*body);
            if (flags & e_shapeBit) {
                DrawShapes(*body, xf);
            }
            if (flags & e_centerOfMassBit) {
                DrawTransform(xf);
            }
        }
        if (flags & e_jointBit) {
            for (b2Joint* joint = world->GetJointList(); joint; joint = joint->GetNext()) {
                DrawJoint(*joint);
            }
        }
        if ((flags & kParticleBit) && fWorld.GetParticleWorld()) {
            for (Particles::ParticleSystem* system : fWorld.GetParticleWorld()->GetSystems()) {
                const int32 count = system->GetParticleCount();
                // The count is tested first because element 0 of the user data is read below.
                if (count == 0 || !system->GetUserDataBuffer() || system->IsDestroyPending()) {
                    continue;
                }
                b2Vec2 offset(0.0f, 0.0f);
                // The first particle's user data stands for the whole system: its object gives the
                // origin in pixels, turned into metres because DrawParticles adds the offset to
                // positions in metres. An origin at 60 pixels with 30 pixels per metre gives an
                // offset of 2.
                if (auto* object = static_cast<ParticleSystemObject*>(system->GetUserDataBuffer()[0])) {
                    Vertex2 origin{0.0f, 0.0f};
                    object->GetSrcToDstMatrix().Apply(origin);
                    offset.Set(origin.x * fMetersPerPixel, origin.y * fMetersPerPixel);
                }
                DrawParticles(system->GetPositionBuffer(), system->GetRadius(), offset, count);
            }
        }
    }
    // The kit is left with what was not drawn above. With the starting flags, 59 is 0x3B, and
    // clearing 0x33 leaves 0x08, the kit's pair bit; the full set is put back afterwards for the
    // next pass.
    SetFlags(flags & ~kOwnFlags);
    world->SetDebugDraw(this);
    world->DebugDraw();
    world->SetDebugDraw(nullptr);
    SetFlags(flags);
    fRenderer = nullptr;
    fPixelsPerMeter = 1.0f;
    fMetersPerPixel = 1.0f;
}

b2Transform PhysicsDebugDraw::DebugTransform(b2Body& body) const {
    DisplayObject* object = PhysicsWorld::GetOwner(body);
    if (!object) {
        return body.GetTransform();
    }
    // The object's anchor offset, negated, is taken to content space and then to metres, so the
    // position follows the display object while the rotation still comes from the body.
    Vertex2 point = object->GetAnchorOffset();
    point.x = -point.x;
    point.y = -point.y;
    object->LocalToContent(point);
    return b2Transform(b2Vec2(point.x * fMetersPerPixel, point.y * fMetersPerPixel), body.GetTransform().q);
}

void PhysicsDebugDraw::DrawShapes(b2Body& body, const b2Transform& xf) {
    const b2Color color = BodyColor(body);
    for (b2Fixture* fixture = body.GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        switch (fixture->GetType()) {
        case b2Shape::e_circle: {
            const auto* circle = static_cast<const b2CircleShape*>(fixture->GetShape());
            DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, xf.q.GetXAxis(), color);
            break;
        }
        case b2Shape::e_edge: {
            const auto* edge = static_cast<const b2EdgeShape*>(fixture->GetShape());
            DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), color);
            break;
        }
        case b2Shape::e_polygon: {
            const auto* polygon = static_cast<const b2PolygonShape*>(fixture->GetShape());
            b2Vec2 vertices[b2_maxPolygonVertices];
            const int32 count = std::min(polygon->m_count, int32(b2_maxPolygonVertices));
            for (int32 i = 0; i < count; ++i) {
                vertices[i] = b2Mul(xf, polygon->m_vertices[i]);
            }
            DrawSolidPolygon(vertices, count, color);
            break;
        }
        case b2Shape::e_chain: {
            const auto* chain = static_cast<const b2ChainShape*>(fixture->GetShape());
            if (chain->m_count < 1) {
                break;
            }
            // Walks the chain by pairs, marking the start of each segment with a small circle; the
            // last vertex gets its circle after the loop. Three vertices give two segments and
            // three circles, a single vertex just one circle.
            b2Vec2 v1 = b2Mul(xf, chain->m_vertices[0]);
            for (int32 i = 1; i < chain->m_count; ++i) {
                const b2Vec2 v2 = b2Mul(xf, chain->m_vertices[i]);
                DrawSegment(v1, v2, color);
                DrawCircle(v1, kChainPointRadius, color);
                v1 = v2;
            }
            DrawCircle(v1, kChainPointRadius, color);
            break;
        }
        default:
            break;
        }
    }
}

void PhysicsDebugDraw::DrawJoint(b2Joint& joint) {
    const b2Vec2 x1 = DebugTransform(*joint.GetBodyA()).p;
    const b2Vec2 x2 = DebugTransform(*joint.GetBodyB()).p;
    const int kind = PhysicsJoint::KindOf(fWorld, joint);
    // Kinds for which GetLocalAnchors returns false, such as pulley, touch and gear, keep these
    // world anchors from the kit.
    b2Vec2 p1 = joint.GetAnchorA();
    b2Vec2 p2 = joint.GetAnchorB();
    b2Vec2 localA;
    b2Vec2 localB;
    if (PhysicsJoint::GetLocalAnchors(joint, kind, localA, localB)) {
        p1 = x1 + localA;
        p2 = x2 + localB;
    }
    switch (joint.GetType()) {
    case e_mouseJoint:
        DrawSegment(p1, p2, kJointColor);
        // DrawPoint takes metres, so the pixel size is divided by the scale here and multiplied
        // back in Insert, which keeps the mark 3 pixels in radius whatever the scale.
        DrawPoint(p1, kTouchPointPixels * fMetersPerPixel, kTouchColor);
        DrawPoint(p2, kTouchPointPixels * fMetersPerPixel, kTouchColor);
        break;
    case e_pulleyJoint: {
        const auto& pulley = static_cast<const b2PulleyJoint&>(joint);
        const b2Vec2 s1 = pulley.GetGroundAnchorA();
        const b2Vec2 s2 = pulley.GetGroundAnchorB();
        DrawSegment(s1, p1, kJointColor);
        DrawSegment(s2, p2, kJointColor);
        DrawSegment(s1, s2, kJointColor);
        break;
    }
    // A rope is also a kit distance joint, so it is drawn by this case too.
    case e_distanceJoint:
        DrawSegment(p1, p2, kJointColor);
        break;
    default:
        DrawSegment(x1, p1, kJointColor);
        DrawSegment(p1, p2, kJointColor);
        DrawSegment(x2, p2, kJointColor);
        break;
    }
}

void PhysicsDebugDraw::Insert(int mode, const b2Vec2* vertices, int32 count, const b2Color& color, float alpha) {
    Geometry* geometry = fData.fGeometry;
    if (!fRenderer || !fData.fProgram || count <= 0) {
        return;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    if (geometry->GetVerticesAllocated() < n) {
        geometry->Resize(n, false);
    }
    geometry->SetPrimitiveType(static_cast<Geometry::Mode>(mode));
    // The blend is premultiplied.
    const uint8_t r = Byte(color.r * alpha);
    const uint8_t g = Byte(color.g * alpha);
    const uint8_t b = Byte(color.b * alpha);
    const uint8_t a = Byte(alpha);
    Geometry::Vertex* out = geometry->GetVertexData();
    for (uint32_t i = 0; i < n; ++i) {
        // Zeroed first, as the buffer may still hold the previous shape's vertices.
        out[i].Zero();
        out[i].SetPos(vertices[i].x * fPixelsPerMeter, vertices[i].y * fPixelsPerMeter);
    }
    Geometry::Vertex::SetColor4ub(n, out, r, g, b, a);
    geometry->SetVerticesUsed(n);
    fRenderer->Insert(&fData);
}

void PhysicsDebugDraw::InsertCircle(const b2Vec2& center, float radius, const b2Color& color) {
    b2Vec2 vertices[kCircleSegments];
    for (int32 k = 0; k < kCircleSegments; ++k) {
        const float angle = k * kCircleStep;
        vertices[k] = center + radius * b2Vec2(std::cos(angle), std::sin(angle));
    }
    // The fill colour is halved here and multiplied by its alpha in Insert: a red of 0.95 becomes
    // 0.475, then 0.2375, stored as 61, beside an alpha of 128. The outline goes in second so that
    // it lies over the fill.
    Insert(Geometry::kTriangleFan, vertices, kCircleSegments, b2Color(0.5f * color.r, 0.5f * color.g, 0.5f * color.b),
           0.5f);
    Insert(Geometry::kLineLoop, vertices, kCircleSegments, color, 1.0f);
}

void PhysicsDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) {
    Insert(Geometry::kLineLoop, vertices, count, color, 1.0f);
}

void PhysicsDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) {
    Insert(Geometry::kTriangleFan, vertices, count, b2Color(0.5f * color.r, 0.5f * color.g, 0.5f * color.b), 0.5f);
}

void PhysicsDebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
    InsertCircle(center, radius, color);
}

void PhysicsDebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) {
    InsertCircle(center, radius, color);
    // The spoke from centre to rim makes the body's rotation visible.
    DrawSegment(center, center + radius * axis, color);
}

void PhysicsDebugDraw::DrawParticles(const b2Vec2* centers, float radius, const b2Vec2& offset, int32 count) {
    const b2Color white(1.0f, 1.0f, 1.0f);
    for (int32 i = 0; i < count; ++i) {
        InsertCircle(centers[i] + offset, radius, white);
    }
}

void PhysicsDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
    const b2Vec2 vertices[2] = {p1, p2};
    Insert(Geometry::kLines, vertices, 2, color, 1.0f);
}

void PhysicsDebugDraw::DrawTransform(const b2Transform& xf) {
    DrawSegment(xf.p, xf.p + kAxisLength * xf.q.GetXAxis(), b2Color(1.0f, 0.0f, 0.0f));
    DrawSegment(xf.p, xf.p + kAxisLength * xf.q.GetYAxis(), b2Color(0.0f, 1.0f, 0.0f));
}

void PhysicsDebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& color) {
    InsertCircle(p, size, color);
}

void PhysicsDebugDraw::DrawRectangle(const b2Vec2& lower, const b2Vec2& upper, const b2Color& color) {
    // The corners run round the rectangle, so the loop does not cross itself: (0, 0) and (2, 1)
    // give (0, 0), (2, 0), (2, 1), (0, 1).
    const b2Vec2 vertices[4] = {lower, b2Vec2(upper.x, lower.y), upper, b2Vec2(lower.x, upper.y)};
    DrawPolygon(vertices, 4, color);
}

} // namespace Vun
