// The parameter values of one effect instance: four vertex-data floats or up
// to four user uniforms, read and written from Lua as keys of the effect's
// proxy. Also the adapters behind those proxies.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_ShaderResource.h"
#include "Vun_SharedPtr.h"
#include "Vun_Uniform.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class MDisplayObserver;
class MEffectObserver;
class Shader;
class ShaderComposite;
class ShaderResource;

class ShaderData {
public:
    static constexpr int32_t kNumData = 4;

    explicit ShaderData(const WeakPtr<ShaderResource>& resource);
    ~ShaderData();

    ShaderData(const ShaderData&) = delete;
    ShaderData& operator=(const ShaderData&) = delete;

    // A copy over the same resource: vertex data, or a uniform of the same
    // type with the same values in every used slot.
    ShaderData* Clone(Vun_Allocator* allocator) const;

    void GetVertexData(float& x, float& y, float& z, float& w) const;
    // i is clamped to 0-3.
    float GetVertexData(int32_t i) const;
    // Stores the value and tells the shader's paint (vertex data changed).
    void SetVertexData(int32_t i, float value);

    Uniform* GetUniform(int32_t i) const;
    // Makes a uniform of dataType in the empty slot i (0-3) and returns it
    // (null when none was made); tells the shader's paint in every case.
    Uniform* InitializeUniform(Vun_Allocator* allocator, int32_t i, Uniform::DataType dataType);
    // A number, or for vectors and matrices also a table (missing elements
    // are 0); nothing when slot i is empty.
    void SetUniformValue(lua_State* L, int valueIndex, int32_t i);
    // Holds slot i's values to the parameter's range (NaN to its default).
    void BoundUniform(int32_t i, const ShaderResource::ParameterRange& range);
    // A number, or an array of the uniform's values; nothing pushed (0) when
    // slot i is empty.
    int PushUniformValue(lua_State* L, int32_t i) const;

    // Hands the uniforms and the proxy to the object's scene for release.
    void Detach(MDisplayObserver& object);

    void PushProxy(lua_State* L);
    void DetachProxy() { fProxy = nullptr; }
    LuaUserdataProxy* GetProxy() const { return fProxy; }

    SharedPtr<ShaderResource> GetResource() const { return fResource.Lock(); }
    Shader* GetOwner() const { return fOwner; }
    // Set once; later calls change nothing.
    void SetOwner(Shader* owner);
    // The paint of the owning shader (through its graph parents), or null.
    MEffectObserver* GetPaint() const;

private:
    LuaUserdataProxy* fProxy;
    float fVertexData[kNumData];
    Uniform* fUniforms[kNumData];
    WeakPtr<ShaderResource> fResource;
    Shader* fOwner;
};

// Effect parameters as keys; every key is resolved through the resource.
class ShaderDataAdapter : public MLuaUserdataAdapter {
public:
    static const ShaderDataAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
    void WillFinalize(LuaUserdataProxy& proxy) const override;
    const PropertyKeyHash* GetHash(lua_State*) const override { return nullptr; }
};

// A graph effect's named nodes as keys (read only).
class ShaderCompositeAdapter : public MLuaUserdataAdapter {
public:
    static const ShaderCompositeAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    bool SetValueForKey(LuaUserdataProxy&, lua_State*, const char*, int) const override { return false; }
    void WillFinalize(LuaUserdataProxy& proxy) const override;
    const PropertyKeyHash* GetHash(lua_State*) const override { return nullptr; }
};

} // namespace Vun
