/*
 * Draws a paint's effect, in one pass or as a graph of passes that feed one another. Prepare()
 * picks the program for the final draw; a node with inputs first walks its graph, choosing
 * programs, creating textures and wiring the inputs' textures into the render data. Draw() then
 * renders the inner nodes depth first into those textures and inserts the final draw, so it relies
 * on an earlier Prepare(). fIsPrepared links the two phases: set while preparing, cleared when
 * rendering. Graphics objects are released through the display object when one is reachable, and
 * deleted directly otherwise.
 */
#include "Vun_Shader.h"

#include "Vun_FrameBufferObject.h"
#include "Vun_Geometry.h"
#include "Vun_Log.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_MDisplayObserver.h"
#include "Vun_MEffectObserver.h"
#include "Vun_Program.h"
#include "Vun_RenderData.h"
#include "Vun_RenderTypes.h"
#include "Vun_Renderer.h"
#include "Vun_ShaderData.h"
#include "Vun_ShaderResource.h"
#include "Vun_Texture.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

// ----------------------------------------------------------------------------
// Shader

Shader::Shader(Vun_Allocator* allocator, const ResourcePtr& resource, ShaderData* data)
    : fResource(resource),
      fAllocator(allocator),
      fData(data),
      fCategory(resource.NotNull() ? resource->GetCategory() : 0),
      fPaint(nullptr),
      fFrameBuffer(nullptr),
      fTexture(nullptr),
      fParent(nullptr),
      fRenderData(nullptr),
      fIsPrepared(false) {
    if (fData) {
        fData->SetOwner(this);
    }
}

Shader::~Shader() {
    // Without a paint of its own, the node looks for one up the parent chain, so a parent it still
    // points to must be alive here.
    MEffectObserver* paint = GetPaint();
    MDisplayObserver* observer = paint ? paint->GetObserver() : nullptr;
    if (observer) {
        if (fData) {
            fData->Detach(*observer);
        }
        // The frame buffer refers to the texture: it goes first.
        observer->QueueRelease(fFrameBuffer);
        observer->QueueRelease(fTexture);
    } else {
        delete fFrameBuffer;
        delete fTexture;
    }
    fFrameBuffer = nullptr;
    fTexture = nullptr;
    delete fRenderData;
    fRenderData = nullptr;
    delete fData;
    fData = nullptr;
}

const char* Shader::GetName() const {
    return fResource.NotNull() ? fResource->GetName() : "";
}

MEffectObserver* Shader::GetPaint() const {
    const Shader* shader = this;
    // A graph is shallow; the bound only guards against a malformed chain.
    for (int depth = 0; shader && depth < 256; ++depth) {
        if (shader->fPaint) {
            return shader->fPaint;
        }
        shader = shader->fParent;
    }
    return nullptr;
}

Shader* Shader::Clone(Vun_Allocator* allocator) const {
    return new Shader(allocator, fResource, fData ? fData->Clone(allocator) : nullptr);
}

void Shader::Prepare(RenderData& data, int, int, int32_t programMod) {
    data.fProgram = fResource.NotNull() ? fResource->GetProgramMod(programMod) : nullptr;
}

void Shader::Draw(Renderer& renderer, const RenderData& data) {
    renderer.TallyTimeDependency(fResource.NotNull() && fResource->IsTimeDependent());
    renderer.Insert(&data);
}

void Shader::Log(std::string, bool) {
    Vun_LogPrintf("Shader::Log(%p)::(Effect:%s)\n", static_cast<const void*>(this), GetName());
}

void Shader::Log() {
    Log(std::string(), false);
}

void Shader::PushUniforms(RenderData& data) const {
    for (int i = 0; i < 4; ++i) {
        data.SetUserUniform(i, fData ? fData->GetUniform(i) : nullptr);
    }
}

void Shader::PrepareOffscreen(const TextureBounds&, RenderData&) {
    // A node that several others read from is reached more than once per walk. The flag keeps the
    // program chosen the first time until RenderToTexture() clears it.
    if (fIsPrepared) {
        return;
    }
    if (!fRenderData) {
        fRenderData = new RenderData();
    }
    fRenderData->fProgram = fResource.NotNull() ? fResource->GetProgramMod(ShaderResource::kDefaultMod) : nullptr;
    fIsPrepared = true;
}

Texture* Shader::GetTexture() const {
    return fTexture;
}

void Shader::RenderToTexture(Renderer& renderer, Geometry& geometry) {
    // Cleared before the early return, so that a node without a texture of its own is still
    // prepared afresh the next time.
    fIsPrepared = false;
    if (!fTexture || !fRenderData) {
        return;
    }

    // This pass replaces the frame buffer, frustum and viewport in the middle of the caller's
    // drawing, so they are read here and put back at the end.
    FrameBufferObject* savedFrameBuffer = renderer.GetFrameBufferObject();
    float savedView[16];
    float savedProjection[16];
    renderer.GetFrustum(savedView, savedProjection);
    int vx = 0, vy = 0, vw = 0, vh = 0;
    renderer.GetViewport(vx, vy, vw, vh);

    const int w = static_cast<int>(fTexture->GetWidth());
    const int h = static_cast<int>(fTexture->GetHeight());

    // Effects without uniforms take their parameters from the vertices. The quad is shared by the
    // passes of the graph, so the four values are written to its used vertices again for this
    // pass.
    if (UsesUniforms()) {
        PushUniforms(*fRenderData);
    } else if (fData) {
        float x, y, z, ww;
        fData->GetVertexData(x, y, z, ww);
        Geometry::Vertex* vertices = geometry.GetVertexData();
        for (uint32_t i = 0, n = geometry.GetVerticesUsed(); i < n; ++i) {
            vertices[i].ux = x;
            vertices[i].uy = y;
            vertices[i].uz = z;
            vertices[i].uw = ww;
        }
        geometry.Invalidate();
    }

    fRenderData->fGeometry = &geometry;
    float view[16];
    float projection[16];
    CreateViewMatrix(0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, view);
    // One unit is one texel: a 256 by 128 texture gets the range 0 to 256 by 0 to 128, which a
    // quad of the same size fills exactly.
    CreateOrthoMatrix(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), 0.0f, 1.0f, projection);

    renderer.SetFrameBufferObject(fFrameBuffer);
    renderer.PushMaskCount();
    renderer.SetFrustum(view, projection);
    renderer.SetViewport(0, 0, w, h);
    renderer.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    renderer.Insert(fRenderData);
    renderer.PopMaskCount();
    renderer.SetViewport(vx, vy, vw, vh);
    renderer.SetFrustum(savedView, savedProjection);
    renderer.SetFrameBufferObject(savedFrameBuffer);
}

void Shader::SetTextureBounds(const TextureBounds& bounds) {
    // The first usable bounds fix the texture's size and format; later calls return here and keep
    // it. A size of zero creates nothing.
    if (fTexture || bounds.fWidth <= 0 || bounds.fHeight <= 0) {
        return;
    }
    fTexture = new TextureVolatile(fAllocator, static_cast<uint32_t>(bounds.fWidth),
                                   static_cast<uint32_t>(bounds.fHeight), bounds.fFormat, bounds.fFilter,
                                   bounds.fWrap, bounds.fWrap);
    fFrameBuffer = new FrameBufferObject(fAllocator, fTexture);
}

void Shader::PushProxy(lua_State* L) {
    if (fData) {
        fData->PushProxy(L);
    } else {
        lua_pushnil(L);
    }
}

void Shader::DetachProxy() {
    if (fData) {
        fData->DetachProxy();
    }
}

bool Shader::UsesUniforms() const {
    return fResource.NotNull() && fResource->UsesUniforms();
}

// ----------------------------------------------------------------------------
// ShaderComposite

ShaderComposite::ShaderComposite(Vun_Allocator* allocator, const ResourcePtr& resource, ShaderData* data)
    : Shader(allocator, resource, data),
      fProxy(nullptr),
      fNodes(),
      fInput1(),
      fInput2(),
      fQuad(nullptr),
      fIsGraph(false) {}

ShaderComposite::~ShaderComposite() {
    // The proxy was made with a pointer to this node, so it is detached, and the node's reference
    // to it released, before the other members go.
    if (LuaUserdataProxy* proxy = fProxy) {
        fProxy = nullptr;
        proxy->DetachUserdata();
        proxy->ReleaseOwnReference();
    }
    fNodes.clear();
    // The inputs go while this node, which their parent chains may reach,
    // is still whole.
    fInput1.Release();
    fInput2.Release();
    MEffectObserver* paint = GetPaint();
    MDisplayObserver* observer = paint ? paint->GetObserver() : nullptr;
    if (observer) {
        observer->QueueRelease(fQuad);
    } else {
        delete fQuad;
    }
    fQuad = nullptr;
}

Shader* ShaderComposite::Clone(Vun_Allocator* allocator) const {
    // The copy has no inputs, nodes or graph flag, so its HasInputs() is false until SetInput()
    // wires it.
    return new ShaderComposite(allocator, fResource, fData ? fData->Clone(allocator) : nullptr);
}

void ShaderComposite::Prepare(RenderData& data, int width, int height, int32_t programMod) {
    if (HasInputs()) {
        TextureBounds bounds;
        // The offscreen passes take their size, format and filter from the paint's first texture.
        // Without one the size stays 0 by 0, and SetTextureBounds() then creates no textures.
        if (Texture* texture = data.fFillTexture0) {
            bounds.fWidth = static_cast<int32_t>(texture->GetWidth());
            bounds.fHeight = static_cast<int32_t>(texture->GetHeight());
            bounds.fFormat = texture->GetFormat();
            bounds.fFilter = texture->GetFilter();
        }
        bounds.fWrap = Texture::kClampToEdgeWrap;
        if (!fQuad) {
            fQuad = new Geometry(fAllocator, Geometry::kTriangleStrip, 4, 0, false);
        }
        const float w = static_cast<float>(bounds.fWidth);
        const float h = static_cast<float>(bounds.fHeight);
        const float xs[4] = {0.0f, 0.0f, w, w};
        const float ys[4] = {0.0f, h, 0.0f, h};
        const float us[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        const float vs[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        Geometry::Vertex* v = fQuad->GetVertexData();
        for (int i = 0; i < 4; ++i) {
            v[i].Zero();
            v[i].x = xs[i];
            v[i].y = ys[i];
            v[i].u = us[i];
            v[i].v = vs[i];
            v[i].q = 1.0f;
            v[i].rs = v[i].gs = v[i].bs = v[i].as = 255;
        }
        fQuad->SetVerticesUsed(4);
        fQuad->Invalidate();
        // This must come before the fill textures are replaced below, because ShaderInput nodes
        // pick the paint's own textures out of data during this walk.
        PrepareOffscreen(bounds, data);
    }
    Shader::Prepare(data, width, height, programMod);
    if (fInput1.NotNull()) {
        data.fFillTexture0 = fInput1->GetTexture();
    }
    if (fInput2.NotNull()) {
        data.SetFillTexture1(fInput2->GetTexture());
    }
}

void ShaderComposite::Draw(Renderer& renderer, const RenderData& data) {
    // The inputs' textures have to be filled before the final draw that samples them is inserted.
    // In this call a node without a texture renders its inputs and skips its own pass.
    if (fQuad && HasInputs()) {
        RenderToTexture(renderer, *fQuad);
    }
    Shader::Draw(renderer, data);
}

void ShaderComposite::Log(std::string prefix, bool last) {
    Vun_LogPrintf("%sShaderComposite::Log(%p)::(Effect:%s)\n", prefix.c_str(), static_cast<const void*>(this),
                  GetName());
    Vun_LogPrintf("%s", prefix.c_str());
    Vun_LogPrintf("%s", last ? "\\-" : "|-");
    prefix += last ? "  " : "| ";
    Vun_LogPrintf("[%s %p] map_size:%d\n", GetName(), static_cast<const void*>(this), static_cast<int>(fNodes.size()));
    if (fInput1.NotNull()) {
        fInput1->Log(prefix, fInput1->HasInputs());
    }
    if (fInput2.NotNull()) {
        fInput2->Log(prefix, fInput2->HasInputs());
    }
}

void ShaderComposite::PrepareOffscreen(const TextureBounds& bounds, RenderData& paintData) {
    Shader::PrepareOffscreen(bounds, paintData);
    // An input is prepared before its texture is asked for: a ShaderInput picks its texture in
    // PrepareOffscreen(), while a composite gets one in SetTextureBounds().
    if (fInput1.NotNull()) {
        fInput1->PrepareOffscreen(bounds, paintData);
    }
    if (fInput2.NotNull()) {
        fInput2->PrepareOffscreen(bounds, paintData);
    }
    if (fInput1.NotNull()) {
        fInput1->SetTextureBounds(bounds);
        fRenderData->fFillTexture0 = fInput1->GetTexture();
    }
    if (fInput2.NotNull()) {
        fInput2->SetTextureBounds(bounds);
        fRenderData->SetFillTexture1(fInput2->GetTexture());
    }
}

void ShaderComposite::RenderToTexture(Renderer& renderer, Geometry& geometry) {
    // Inputs render before this node because its pass samples their textures. Where C reads B and
    // B reads A, the order is A, B, C.
    if (fInput1.NotNull()) {
        fInput1->RenderToTexture(renderer, geometry);
    }
    if (fInput2.NotNull()) {
        fInput2->RenderToTexture(renderer, geometry);
    }
    Shader::RenderToTexture(renderer, geometry);
}

void ShaderComposite::PushProxy(lua_State* L) {
    // Without named nodes the effect exposes its data to Lua. A graph exposes itself, through a
    // proxy made on first use and pushed again afterwards.
    if (fNodes.empty()) {
        Shader::PushProxy(L);
        return;
    }
    if (!fProxy) {
        fProxy = LuaUserdataProxy::New(L, this);
        fProxy->SetAdapter(&ShaderCompositeAdapter::Constant());
    }
    fProxy->Push(L);
}

void ShaderComposite::DetachProxy() {
    Shader::DetachProxy();
    // With the pointer gone, the destructor leaves the proxy alone, and the next PushProxy() on a
    // graph makes a new one.
    fProxy = nullptr;
}

void ShaderComposite::SetInput(int32_t index, const SharedPtr<Shader>& input) {
    if (fIsGraph) {
        // A nested graph: its own graph input takes the outer node.
        Shader* node = GetNode(index == 0 ? "paint1" : "paint2");
        // Whatever reads this proxy node now reads input instead of the former target, while
        // fInput1 and fInput2 stay as they are. The root's own inputs therefore have to be set
        // before MarkGraphRoot(). A missing node, or one that is no ShaderProxy, leaves the graph
        // unchanged.
        if (auto* proxy = dynamic_cast<ShaderProxy*>(node)) {
            proxy->SetTarget(input);
        }
        return;
    }
    if (index == 0) {
        fInput1 = input;
    } else if (index == 1) {
        fInput2 = input;
    }
}

void ShaderComposite::AddNode(const std::string& name, Shader* shader) {
    // A name used twice keeps the later shader. The pointer must stay valid for as long as
    // GetNode() can return it.
    fNodes[name] = shader;
}

Shader* ShaderComposite::GetNode(const char* name) const {
    if (!name) {
        return nullptr;
    }
    const auto it = fNodes.find(name);
    return it != fNodes.end() ? it->second : nullptr;
}

// ----------------------------------------------------------------------------
// ShaderInput

ShaderInput::ShaderInput(Vun_Allocator* allocator, int32_t kind, const char* name)
    : Shader(allocator, ResourcePtr(), nullptr), fKind(kind), fInputName(name ? name : ""), fPicked(nullptr) {}

Shader* ShaderInput::Clone(Vun_Allocator* allocator) const {
    return new ShaderInput(allocator, fKind, fInputName.c_str());
}

void ShaderInput::Log(std::string prefix, bool) {
    Vun_LogPrintf("%sShaderInput::Log(%p)::(InputSource:%s)\n", prefix.c_str(), static_cast<const void*>(this),
                  fInputName.c_str());
}

void ShaderInput::PrepareOffscreen(const TextureBounds&, RenderData& paintData) {
    // Any name other than "paint1" selects texture 1. The pointer is taken afresh in each walk, so
    // it follows a paint whose textures change.
    fPicked = fInputName == "paint1" ? paintData.fFillTexture0 : paintData.GetFillTexture1();
}

// ----------------------------------------------------------------------------
// ShaderProxy

ShaderProxy::ShaderProxy(Vun_Allocator* allocator, const SharedPtr<Shader>& target)
    : Shader(allocator, ResourcePtr(), nullptr), fTarget(target) {}

void ShaderProxy::Log(std::string prefix, bool last) {
    Vun_LogPrintf("%sShaderProxy::Log(%p)\n", prefix.c_str(), static_cast<const void*>(this));
    if (fTarget.NotNull()) {
        fTarget->Log(prefix, last);
    }
}

void ShaderProxy::PrepareOffscreen(const TextureBounds& bounds, RenderData& paintData) {
    // Without a target the walk does nothing here and GetTexture() yields null, which the reading
    // node then gets as its fill texture.
    if (fTarget.NotNull()) {
        fTarget->PrepareOffscreen(bounds, paintData);
    }
}

Texture* ShaderProxy::GetTexture() const {
    return fTarget.NotNull() ? fTarget->GetTexture() : nullptr;
}

void ShaderProxy::RenderToTexture(Renderer& renderer, Geometry& geometry) {
    if (fTarget.NotNull()) {
        fTarget->RenderToTexture(renderer, geometry);
    }
}

void ShaderProxy::SetTextureBounds(const TextureBounds& bounds) {
    if (fTarget.NotNull()) {
        fTarget->SetTextureBounds(bounds);
    }
}

bool ShaderProxy::HasInputs() const {
    return fTarget.NotNull() && fTarget->HasInputs();
}

} // namespace Vun
