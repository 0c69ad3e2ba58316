/*
 * Turns a Lua parameter table into a particle system of the physics world and draws its particles
 * as one list of textured triangles. Initialize loads the texture, fills the system definition,
 * creates the system and registers the object with the scene. From then on QueueUpdate only marks
 * the vertices dirty; the next Prepare that may run rebuilds them in UpdateGeometry, and Draw
 * submits them through the shader. The simulation works in metres and the vertices in pixels,
 * linked by fPixelsPerMeter as read in Initialize. If the world goes first, DetachParticleSystem
 * clears the pointers, and the destructor then leaves the world alone.
 */
#include "Vun_ParticleSystemObject.h"

#include "KestroLuaLog.h"
#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_MPlatform.h"
#include "Vun_Matrix.h"
#include "Vun_ParticleSystem.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_RenderTypes.h"
#include "Vun_Renderer.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

#include <box2d/box2d.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <string>

namespace Vun {

namespace {

// The parameter table's values, each used only when it has the right type.
class Params {
public:
    Params(lua_State* L, int index) : fL(L), fIndex(index) {}

    // A missing key or another type leaves value untouched, so the caller's preset default
    // survives. The numeric string "5" counts as another type here.
    void Number(const char* key, float& value) const {
        lua_getfield(fL, fIndex, key);
        if (lua_type(fL, -1) == LUA_TNUMBER) {
            value = static_cast<float>(lua_tonumber(fL, -1));
        }
        lua_pop(fL, 1);
    }
    void Integer(const char* key, int32_t& value) const {
        lua_getfield(fL, fIndex, key);
        if (lua_type(fL, -1) == LUA_TNUMBER) {
            const double number = lua_tonumber(fL, -1);
            // Casting a double outside the int32 range is undefined in C++, hence the clamp: 3e9
            // becomes 2147483647, while 2.9 is cut to 2.
            value = number > 2147483647.0 ? 2147483647 : (number < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(number));
            if (std::isnan(number)) {
                value = 0;
            }
        }
        lua_pop(fL, 1);
    }
    void Boolean(const char* key, bool& value) const {
        lua_getfield(fL, fIndex, key);
        if (lua_type(fL, -1) == LUA_TBOOLEAN) {
            value = lua_toboolean(fL, -1) != 0;
        }
        lua_pop(fL, 1);
    }
    // The string at key, or empty.
    std::string Text(const char* key) const {
        lua_getfield(fL, fIndex, key);
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack.
        std::string text = lua_type(fL, -1) == LUA_TSTRING ? lua_tostring(fL, -1) : "";
        lua_pop(fL, 1);
        return text;
    }

private:
    lua_State* fL;
    int fIndex;
};

// Maps 0..1 to 0..255 with rounding: 0.5 gives 127.5 + 0.5 = 128. The negated test also sends NaN
// to 0, which a plain "value <= 0" would let through to the cast.
uint8_t ToByte(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 1.0f ? 255 : static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// A blendMode string replaces the whole mode; a table replaces only the factors it names and keeps
// the rest of the current mode.
void ReadBlendMode(lua_State* L, RenderData& renderData) {
    lua_getfield(L, 1, "blendEquation");
    if (lua_type(L, -1) == LUA_TSTRING) {
        renderData.fBlendEquation = RenderTypes::BlendEquationForString(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
    lua_getfield(L, 1, "blendMode");
    if (lua_type(L, -1) == LUA_TSTRING) {
        renderData.fBlendMode = BlendMode(RenderTypes::BlendTypeForString(lua_tostring(L, -1)), false);
    } else if (lua_istable(L, -1)) {
        // Index -1 must be the blendMode table at every call, so each call pops exactly what it
        // pushed. An unknown factor name leaves that factor as it was.
        auto factor = [L](const char* key, BlendMode::Param& param) {
            lua_getfield(L, -1, key);
            if (lua_type(L, -1) == LUA_TSTRING) {
                const BlendMode::Param value = BlendMode::ParamForString(lua_tostring(L, -1));
                if (value != BlendMode::kUnknown) {
                    param = value;
                }
            }
            lua_pop(L, 1);
        };
        BlendMode mode = renderData.fBlendMode;
        factor("srcColor", mode.fSrcColor);
        factor("dstColor", mode.fDstColor);
        factor("srcAlpha", mode.fSrcAlpha);
        factor("dstAlpha", mode.fDstAlpha);
        renderData.fBlendMode = mode;
    }
    lua_pop(L, 1);
}

} // namespace

ParticleSystemObject::ParticleSystemObject(Vun_Allocator* allocator) : DisplayObject(allocator) {
    SetClassName("ParticleSystemObject");
}

ParticleSystemObject::~ParticleSystemObject() {
    // Unregistering comes first, so the scene holds no pointer to an object that is being torn
    // down.
    if (fScene) {
        fScene->RemoveUpdatable(this);
        fScene = nullptr;
    }
    // Inside a collision event the world only marks the system; it goes
    // after the step, and none of its particles names this object again.
    if (fParticleSystem && fWorld) {
        if (Particles::ParticleWorld* particles = Particles::ParticleWorld::Find(fWorld)) {
            particles->DestroyParticleSystem(fParticleSystem);
        }
    }
    fParticleSystem = nullptr;
    if (fGeometry) {
        QueueRelease(fGeometry);
        fGeometry = nullptr;
    }
}

bool ParticleSystemObject::Initialize(lua_State* L, Display& display, PhysicsWorld& world) {
    Particles::ParticleWorld* particles = world.GetWorld() ? Particles::ParticleWorld::Find(world.GetWorld()) : nullptr;
    if (!particles) {
        luaL_error(L, "No physics world present.");
        return false;
    }
    if (!lua_istable(L, 1)) {
        luaL_error(L, "\"filename\" is missing.");
        return false;
    }
    const Params params(L, 1);
    const std::string filename = params.Text("filename");
    // Text gives the same result for an absent key and for a string without characters. This
    // second look at the type raises the error only for the former; the latter goes on to the
    // texture lookup.
    if (filename.empty()) {
        lua_getfield(L, 1, "filename");
        const bool isString = lua_type(L, -1) == LUA_TSTRING;
        lua_pop(L, 1);
        if (!isString) {
            luaL_error(L, "\"filename\" is missing.");
            return false;
        }
    }
    lua_getfield(L, 1, "baseDir");
    const int baseDir = lua_islightuserdata(L, -1) ? LuaBaseDirectory::ToDirectory(L, lua_gettop(L), MPlatform::kResourceDir)
                                                   : MPlatform::kResourceDir;
    lua_pop(L, 1);
    // The texture is looked up before any system is created, so a bad name raises its error with
    // nothing in the world to undo.
    fTexture = display.GetTextureFactory().FindOrCreate(filename.c_str(), baseDir, 0, false);
    if (fTexture.IsNull()) {
        luaL_error(L, "CAN'T find texture name: %s", filename.c_str());
        return false;
    }

    fPhysicsWorld = &world;
    fWorld = world.GetWorld();
    fPixelsPerMeter = world.GetPixelsPerMeter();
    fMetersPerPixel = 1.0f / fPixelsPerMeter;

    Particles::ParticleSystemDef def;
    params.Boolean("strictContactCheck", def.strictContactCheck);
    params.Number("density", def.density);
    params.Number("gravityScale", def.gravityScale);
    // Lua gives the radius in pixels, the definition holds metres. The default is turned into
    // pixels first so that both cases share the conversion back: at 30 pixels per metre, a radius
    // of 15 becomes 0.5.
    float radius = def.radius * fPixelsPerMeter;
    params.Number("radius", radius);
    def.radius = radius * fMetersPerPixel;
    params.Integer("maxCount", def.maxCount);
    params.Number("pressureStrength", def.pressureStrength);
    params.Number("dampingStrength", def.dampingStrength);
    params.Number("elasticStrength", def.elasticStrength);
    params.Number("springStrength", def.springStrength);
    params.Number("viscousStrength", def.viscousStrength);
    params.Number("surfaceTensionPressureStrength", def.surfaceTensionPressureStrength);
    params.Number("surfaceTensionNormalStrength", def.surfaceTensionNormalStrength);
    params.Number("repulsiveStrength", def.repulsiveStrength);
    params.Number("powderStrength", def.powderStrength);
    params.Number("ejectionStrength", def.ejectionStrength);
    params.Number("staticPressureStrength", def.staticPressureStrength);
    params.Number("staticPressureRelaxation", def.staticPressureRelaxation);
    params.Integer("staticPressureIterations", def.staticPressureIterations);
    params.Number("colorMixingStrength", def.colorMixingStrength);
    params.Boolean("destroyByAge", def.destroyByAge);
    params.Number("lifetimeGranularity", def.lifetimeGranularity);
    // Written as a negation so that NaN is replaced too, along with zero and negative values.
    if (!(def.lifetimeGranularity > 0.0f)) {
        KestroLuaWarning(L, "Invalid lifetimeGranularity (this value MUST be non-zero). We'll set this to 0.01 for now.");
        def.lifetimeGranularity = 0.01f;
    }
    // A radius of no size, or none at all, would make every particle a
    // neighbour of every other one.
    if (!(def.radius > 0.0f) || !std::isfinite(def.radius)) {
        // The fresh definition's default is already in metres, so it needs no conversion.
        def.radius = Particles::ParticleSystemDef().radius;
    }

    fParticleSystem = particles->CreateParticleSystem(def);
    if (!fParticleSystem) {
        return false;
    }
    fParticleSystem->SetOwner(this);

    // Without an imageRadius, squares match the radius the system really has, read back after the
    // fallback above. A given imageRadius is in pixels.
    float imageRadius = fParticleSystem->GetRadius() * fPixelsPerMeter;
    params.Number("imageRadius", imageRadius);
    SetImageRadius(imageRadius);

    fGeometry = new Geometry(GetAllocator(), Geometry::kTriangles, 0, 0, false);
    fRenderData.fGeometry = fGeometry;
    // The render data keeps a plain pointer into the texture; fTexture's reference has to outlive
    // its use.
    fRenderData.fFillTexture0 = &fTexture->GetTexture();
    if (ShaderFactory* factory = display.GetShaderFactory()) {
        fShader = factory->GetDefaultShader();
        if (fShader) {
            fShader->PushUniforms(fRenderData);
        }
    }
    ReadBlendMode(L, fRenderData);

    // Registration is the last step, so an Initialize that failed earlier leaves nothing in the
    // scene, and the destructor sees a null fScene.
    fScene = &display.GetScene();
    fScene->AddUpdatable(this);
    return true;
}

// The system is not destroyed here, only forgotten. fScene stays set, so the destructor still
// unregisters the object, and with no vertices in use Draw returns early.
void ParticleSystemObject::DetachParticleSystem() {
    fParticleSystem = nullptr;
    fWorld = nullptr;
    fPhysicsWorld = nullptr;
    if (fGeometry) {
        fGeometry->SetVerticesUsed(0);
    }
}

void ParticleSystemObject::SetImageRadius(float radius) {
    fImageRadiusX = radius;
    fImageRadiusY = radius;
    fVerticesDirty = true;
}

void ParticleSystemObject::UpdateGeometry() {
    if (!fGeometry) {
        return;
    }
    if (!fParticleSystem) {
        fGeometry->SetVerticesUsed(0);
        return;
    }
    // The order must match corners below: entry 0 is left and +ry, entry 1 is right and -ry.
    // Entries 0 and 3, and 1 and 5, are the diagonal both triangles share.
    static const float kTexCoords[6][2] = {{0, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const uint32_t slots = static_cast<uint32_t>(fParticleSystem->GetCapacity());
    // Sized by capacity rather than by count, so new particles cause no resize until the capacity
    // grows. With 256 slots and 10 particles, 1536 vertices are allocated and 60 used. Texture
    // coordinates depend only on the slot, so they are written just here.
    if (fGeometry->GetVerticesAllocated() < 6u * slots) {
        fGeometry->Resize(6u * slots, false);
        Geometry::Vertex* vertices = fGeometry->GetVertexData();
        for (uint32_t i = 0; i < 6u * slots; ++i) {
            vertices[i].Zero();
            vertices[i].u = kTexCoords[i % 6][0];
            vertices[i].v = kTexCoords[i % 6][1];
        }
    }
    const int32_t count = fParticleSystem->GetParticleCount();
    fGeometry->SetVerticesUsed(6u * static_cast<uint32_t>(count));

    const Matrix& matrix = GetSrcToDstMatrix();
    const b2Vec2* positions = fParticleSystem->GetPositionBuffer();
    const Particles::ParticleColor* colors = fParticleSystem->GetColorBuffer();
    const float alpha = static_cast<float>(GetEffectiveAlpha()) / 255.0f;
    const PlatformBitmap* bitmap = fTexture.NotNull() ? fTexture->GetBitmap() : nullptr;
    const bool premultiplied = bitmap && bitmap->IsProperty(PlatformBitmap::kIsPremultiplied);
    const float rx = fImageRadiusX;
    const float ry = fImageRadiusY;
    Geometry::Vertex* vertices = fGeometry->GetVertexData();
    for (int32_t i = 0; i < count; ++i) {
        Vertex2 centre{positions[i].x * fPixelsPerMeter, positions[i].y * fPixelsPerMeter};
        matrix.Apply(centre);
        // The radii are added after the matrix was applied: scaling or rotating the object moves
        // the centres, but the squares keep their size and stay upright.
        const float corners[6][2] = {{centre.x - rx, centre.y + ry}, {centre.x + rx, centre.y - ry},
                                     {centre.x - rx, centre.y - ry}, {centre.x - rx, centre.y + ry},
                                     {centre.x + rx, centre.y + ry}, {centre.x + rx, centre.y - ry}};
        const Particles::ParticleColor& c = colors[i];
        const float a = (static_cast<float>(c.a) / 255.0f) * alpha;
        // A premultiplied bitmap needs the colour scaled by alpha as well. With red 200, particle
        // alpha 128 and an opaque object, red becomes 100; otherwise it stays 200. The alpha byte
        // is 128 either way.
        const float scale = premultiplied ? a : 1.0f;
        const uint8_t r = ToByte(static_cast<float>(c.r) / 255.0f * scale);
        const uint8_t g = ToByte(static_cast<float>(c.g) / 255.0f * scale);
        const uint8_t b = ToByte(static_cast<float>(c.b) / 255.0f * scale);
        const uint8_t as = ToByte(a);
        // Positions far beyond the screen would not survive the cast to
        // the GPU's floats as anything useful: such squares get no area.
        const bool finite = std::isfinite(centre.x) && std::isfinite(centre.y);
        // Particle i always fills vertices 6i to 6i + 5, even when its square is collapsed, which
        // keeps the used count above right.
        Geometry::Vertex* quad = vertices + 6 * i;
        for (int k = 0; k < 6; ++k) {
            quad[k].x = finite ? corners[k][0] : 0.0f;
            quad[k].y = finite ? corners[k][1] : 0.0f;
            quad[k].rs = r;
            quad[k].gs = g;
            quad[k].bs = b;
            quad[k].as = as;
        }
    }
    fGeometry->Invalidate();
}

void ParticleSystemObject::Prepare(const Display& display) {
    // Returning here leaves fVerticesDirty set, so the rebuild is only put off until the object
    // may update again.
    if (!ShouldUpdate()) {
        return;
    }
    if (fVerticesDirty) {
        UpdateGeometry();
        fVerticesDirty = false;
    }
    DisplayObject::Prepare(display);
    if (fShader) {
        fShader->Prepare(fRenderData, 0, 0, 0);
    }
    ClearDirty(kGeometryFlag | kPaintFlag | kColorFlag | kProgramFlag | 0x20);
}

// The test for used vertices covers both an empty system and a detached one.
void ParticleSystemObject::Draw(Renderer& renderer) const {
    if (!ShouldDraw() || !fShader || !fGeometry || !fRenderData.fProgram || fGeometry->GetVerticesUsed() == 0) {
        return;
    }
    fShader->Draw(renderer, fRenderData);
}

// A fixed unit box around the origin that does not follow the particles. CanCull returns false for
// this reason: particles may be far outside it.
void ParticleSystemObject::GetSelfBounds(Rect& rect) const {
    rect = Rect(-0.5f, -0.5f, 0.5f, 0.5f);
}

} // namespace Vun
