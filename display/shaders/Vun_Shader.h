// An effect instance on a paint. All instances of one effect share a
// ShaderResource and each owns its ShaderData. Multi-pass effects are graphs
// of ShaderComposite nodes: inner nodes render into offscreen textures before
// the output node draws the object; the graph's inputs are the paint's
// textures (ShaderInput, reached through ShaderProxy).
#pragma once

#include "Vun_Allocator.h"
#include "Vun_SharedPtr.h"
#include "Vun_Texture.h"

#include <cstdint>
#include <map>
#include <string>

struct lua_State;

namespace Vun {

class FrameBufferObject;
class Geometry;
class LuaUserdataProxy;
class MEffectObserver;
class RenderData;
class Renderer;
class ShaderData;
class ShaderResource;
class TextureVolatile;

class Shader {
public:
    typedef SharedPtr<ShaderResource> ResourcePtr;

    // Size and sampling of an offscreen pass.
    struct TextureBounds {
        int32_t fWidth = 0;
        int32_t fHeight = 0;
        Texture::Format fFormat = Texture::kRGBA;
        Texture::Filter fFilter = Texture::kLinear;
        Texture::Wrap fWrap = Texture::kClampToEdgeWrap;
    };

    // Takes ownership of data (may be null), which gets this as its owner.
    Shader(Vun_Allocator* allocator, const ResourcePtr& resource, ShaderData* data);
    virtual ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    virtual void MarkGraphRoot() {}
    virtual Shader* Clone(Vun_Allocator* allocator) const;
    // Gives the render data this effect's program (of the given mod).
    virtual void Prepare(RenderData& data, int width, int height, int32_t programMod);
    virtual void Draw(Renderer& renderer, const RenderData& data);
    virtual void Log(std::string prefix, bool last);
    virtual void Log();
    virtual void PushUniforms(RenderData& data) const;
    virtual void PrepareOffscreen(const TextureBounds& bounds, RenderData& paintData);
    virtual Texture* GetTexture() const;
    virtual void RenderToTexture(Renderer& renderer, Geometry& geometry);
    virtual void SetTextureBounds(const TextureBounds& bounds);
    virtual void PushProxy(lua_State* L);
    virtual void DetachProxy();
    virtual bool UsesUniforms() const;
    virtual bool HasInputs() const { return false; }
    virtual bool IsEqual(const Shader* other) const { return this == other; }

    const ResourcePtr& GetResource() const { return fResource; }
    ShaderData* GetData() const { return fData; }
    int32_t GetCategory() const { return fCategory; }
    const char* GetName() const;
    Vun_Allocator* GetAllocator() const { return fAllocator; }

    // The paint of this shader or, for graph nodes, of the first parent
    // that has one.
    MEffectObserver* GetPaint() const;
    void SetPaint(MEffectObserver* paint) { fPaint = paint; }
    Shader* GetParent() const { return fParent; }
    void SetParent(Shader* parent) { fParent = parent; }
    RenderData* GetRenderData() const { return fRenderData; }

protected:
    ResourcePtr fResource;
    Vun_Allocator* fAllocator;
    ShaderData* fData;
    int32_t fCategory;
    MEffectObserver* fPaint;
    FrameBufferObject* fFrameBuffer;
    TextureVolatile* fTexture;
    Shader* fParent;
    RenderData* fRenderData;
    bool fIsPrepared;
};

class ShaderComposite : public Shader {
public:
    ShaderComposite(Vun_Allocator* allocator, const ResourcePtr& resource, ShaderData* data);
    ~ShaderComposite() override;

    void MarkGraphRoot() override { fIsGraph = true; }
    Shader* Clone(Vun_Allocator* allocator) const override;
    void Prepare(RenderData& data, int width, int height, int32_t programMod) override;
    void Draw(Renderer& renderer, const RenderData& data) override;
    void Log(std::string prefix, bool last) override;
    using Shader::Log;
    void PrepareOffscreen(const TextureBounds& bounds, RenderData& paintData) override;
    void RenderToTexture(Renderer& renderer, Geometry& geometry) override;
    void PushProxy(lua_State* L) override;
    void DetachProxy() override;
    bool HasInputs() const override { return fInput1.NotNull() || fInput2.NotNull(); }
    bool IsEqual(const Shader* other) const override { return this == other && !fNodes.empty(); }

    // Input 0 or 1. Once the graph flag is set, the node "paint1" (input 0)
    // or "paint2" (input 1) is retargeted instead, so a nested graph reads
    // from the outer node.
    void SetInput(int32_t index, const SharedPtr<Shader>& input);
    // Stores a named node (not owned).
    void AddNode(const std::string& name, Shader* shader);
    // Lua finalised the graph's own proxy.
    void ForgetProxy() { fProxy = nullptr; }
    Shader* GetNode(const char* name) const;
    size_t GetNodeCount() const { return fNodes.size(); }
    const SharedPtr<Shader>& GetInput(int32_t index) const { return index == 0 ? fInput1 : fInput2; }
    bool IsGraph() const { return fIsGraph; }

private:
    LuaUserdataProxy* fProxy;
    std::map<std::string, Shader*> fNodes;
    SharedPtr<Shader> fInput1;
    SharedPtr<Shader> fInput2;
    Geometry* fQuad;
    bool fIsGraph;
};

// A graph input: the paint's fill texture 0 ("paint1") or 1 ("paint2").
class ShaderInput : public Shader {
public:
    ShaderInput(Vun_Allocator* allocator, int32_t kind, const char* name);

    Shader* Clone(Vun_Allocator* allocator) const override;
    void Prepare(RenderData&, int, int, int32_t) override {}
    void Log(std::string prefix, bool last) override;
    using Shader::Log;
    void PrepareOffscreen(const TextureBounds& bounds, RenderData& paintData) override;
    Texture* GetTexture() const override { return fPicked; }
    void RenderToTexture(Renderer&, Geometry&) override {}
    void SetTextureBounds(const TextureBounds&) override {}

    const std::string& GetInputName() const { return fInputName; }

private:
    int32_t fKind;
    std::string fInputName;
    Texture* fPicked;
};

// Forwards the graph operations to its target.
class ShaderProxy : public Shader {
public:
    ShaderProxy(Vun_Allocator* allocator, const SharedPtr<Shader>& target);

    void Log(std::string prefix, bool last) override;
    using Shader::Log;
    void PrepareOffscreen(const TextureBounds& bounds, RenderData& paintData) override;
    Texture* GetTexture() const override;
    void RenderToTexture(Renderer& renderer, Geometry& geometry) override;
    void SetTextureBounds(const TextureBounds& bounds) override;
    bool HasInputs() const override;

    const SharedPtr<Shader>& GetTarget() const { return fTarget; }
    void SetTarget(const SharedPtr<Shader>& target) { fTarget = target; }

private:
    SharedPtr<Shader> fTarget;
};

} // namespace Vun
