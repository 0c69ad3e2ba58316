/*
 * Keeps an effect instance's parameters in one of two forms, plain vertex floats or uniform
 * objects, and answers Lua property access on them. A key written by a script reaches
 * ShaderDataAdapter, which has the resource turn it into a slot number, then calls the setters
 * here; these store the value and notify the paint found through the owner. ShaderCompositeAdapter
 * serves graphs in a similar way, handing out proxies for named nodes. The resource is held weakly
 * and locked for each access, and the link between data and proxy has to be cut when either of
 * them goes away.
 */
#include "Vun_ShaderData.h"

#include "Vun_MDisplayObserver.h"
#include "Vun_MEffectObserver.h"
#include "Vun_Shader.h"
#include "Vun_ShaderResource.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include "lua.h"
}

namespace Vun {

namespace {

// Vertex data treats a bad index as the nearest slot: -2 becomes 0 and 7 becomes 3, so the array
// access stays in bounds.
int32_t ClampIndex(int32_t i) {
    return std::clamp(i, 0, ShaderData::kNumData - 1);
}

// Uniform slots are checked instead of clamped, because a bad index has to give null and not a
// neighbouring slot's uniform.
bool IsSlot(int32_t i) {
    return i >= 0 && i < ShaderData::kNumData;
}

} // namespace

ShaderData::ShaderData(const WeakPtr<ShaderResource>& resource)
    : fProxy(nullptr), fVertexData{0.0f, 0.0f, 0.0f, 0.0f}, fUniforms{nullptr, nullptr, nullptr, nullptr},
      fResource(resource), fOwner(nullptr) {}

// Deletes the uniforms at once, where Detach queues them on the display object. Detach leaves the
// slots and fProxy null, so running it first leaves nothing here to release twice.
ShaderData::~ShaderData() {
    if (LuaUserdataProxy* proxy = fProxy) {
        fProxy = nullptr;
        proxy->DetachUserdata();
        proxy->ReleaseOwnReference();
    }
    for (Uniform*& uniform : fUniforms) {
        delete uniform;
        uniform = nullptr;
    }
}

// Proxy and owner are not carried over, so the copy can be given its own. If the resource is
// already gone, the copy keeps its initial zeros and empty slots.
ShaderData* ShaderData::Clone(Vun_Allocator* allocator) const {
    auto* result = new ShaderData(fResource);
    const SharedPtr<ShaderResource> resource = fResource.Lock();
    if (resource.IsNull()) {
        return result;
    }
    if (!resource->UsesUniforms()) {
        std::memcpy(result->fVertexData, fVertexData, sizeof(fVertexData));
        return result;
    }
    for (int32_t i = 0; i < kNumData; ++i) {
        if (const Uniform* source = fUniforms[i]) {
            auto* copy = new Uniform(allocator, source->GetDataType());
            std::memcpy(copy->GetData(), source->GetData(), source->GetSizeInBytes());
            result->fUniforms[i] = copy;
        }
    }
    return result;
}

void ShaderData::GetVertexData(float& x, float& y, float& z, float& w) const {
    x = fVertexData[0];
    y = fVertexData[1];
    z = fVertexData[2];
    w = fVertexData[3];
}

float ShaderData::GetVertexData(int32_t i) const {
    return fVertexData[ClampIndex(i)];
}

void ShaderData::SetVertexData(int32_t i, float value) {
    fVertexData[ClampIndex(i)] = value;
    // Without an owner, as with a resource's default data during parsing, there is no paint and
    // the value is just stored.
    if (MEffectObserver* paint = GetPaint()) {
        paint->EffectVertexDataDidChange();
    }
}

Uniform* ShaderData::GetUniform(int32_t i) const {
    return IsSlot(i) ? fUniforms[i] : nullptr;
}

Uniform* ShaderData::InitializeUniform(Vun_Allocator* allocator, int32_t i, Uniform::DataType dataType) {
    Uniform* result = nullptr;
    // An occupied slot keeps its uniform and its type, and the call returns null, so callers that
    // want the existing one use GetUniform.
    if (IsSlot(i) && !fUniforms[i] && dataType >= 0 && dataType < Uniform::kNumDataTypes) {
        result = new Uniform(allocator, dataType);
        fUniforms[i] = result;
    }
    if (MEffectObserver* paint = GetPaint()) {
        paint->EffectUniformsDidChange();
    }
    return result;
}

void ShaderData::SetUniformValue(lua_State* L, int valueIndex, int32_t i) {
    Uniform* uniform = GetUniform(i);
    if (!uniform) {
        return;
    }
    float* values = uniform->GetData();
    const uint32_t n = uniform->GetNumValues();
    if (n == 1) {
        // lua_tonumber gives 0 for nil and other values it cannot convert, so assigning nil to a
        // scalar writes 0.
        values[0] = static_cast<float>(lua_tonumber(L, valueIndex));
    } else if (lua_istable(L, valueIndex)) {
        // With four values and the table {1, 2}, the result is 1, 2, 0, 0. The element is popped
        // before the next read, so a negative valueIndex keeps pointing at the table.
        const int length = static_cast<int>(lua_objlen(L, valueIndex));
        for (uint32_t k = 0; k < n; ++k) {
            float value = 0.0f;
            if (static_cast<int>(k) < length) {
                lua_rawgeti(L, valueIndex, static_cast<int>(k) + 1);
                value = static_cast<float>(lua_tonumber(L, -1));
                lua_pop(L, 1);
            }
            values[k] = value;
        }
    } else if (lua_type(L, valueIndex) == LUA_TNUMBER) {
        // A single number fills the whole uniform: 0.5 on a four-value one gives 0.5 four times.
        // Types other than number and table leave the values as they were.
        const float value = static_cast<float>(lua_tonumber(L, valueIndex));
        for (uint32_t k = 0; k < n; ++k) {
            values[k] = value;
        }
    }
    uniform->Invalidate();
    MEffectObserver* paint = GetPaint();
    if (MDisplayObserver* observer = paint ? paint->GetObserver() : nullptr) {
        observer->InvalidateScene();
    }
}

void ShaderData::BoundUniform(int32_t i, const ShaderResource::ParameterRange& range) {
    Uniform* uniform = GetUniform(i);
    if (!uniform) {
        return;
    }
    float* values = uniform->GetData();
    const uint32_t n = uniform->GetNumValues();
    for (uint32_t k = 0; k < n; ++k) {
        // The component number goes along with the value, so a vector can have different limits
        // per component.
        values[k] = range.Bound(k, values[k]);
    }
    uniform->Invalidate();
}

int ShaderData::PushUniformValue(lua_State* L, int32_t i) const {
    const Uniform* uniform = GetUniform(i);
    if (!uniform) {
        return 0;
    }
    const float* values = uniform->GetData();
    const uint32_t n = uniform->GetNumValues();
    if (n == 1) {
        lua_pushnumber(L, values[0]);
        return 1;
    }
    lua_createtable(L, static_cast<int>(n), 0);
    for (uint32_t k = 0; k < n; ++k) {
        lua_pushnumber(L, values[k]);
        // The table sits just below the pushed number, hence -2, and Lua arrays start at 1, hence
        // k + 1.
        lua_rawseti(L, -2, static_cast<int>(k) + 1);
    }
    return 1;
}

void ShaderData::Detach(MDisplayObserver& object) {
    for (Uniform*& uniform : fUniforms) {
        // Ownership passes to the object's queue, and nulling the slot keeps the destructor from
        // deleting the same uniform.
        object.QueueRelease(uniform);
        uniform = nullptr;
    }
    if (LuaUserdataProxy* proxy = fProxy) {
        fProxy = nullptr;
        proxy->DetachUserdata();
        proxy->ReleaseOwnReference();
    }
}

void ShaderData::PushProxy(lua_State* L) {
    // Made on the first push and reused afterwards. Once the proxy has been finalized or detached
    // the pointer is null, and the next push makes a new one.
    if (!fProxy) {
        fProxy = LuaUserdataProxy::New(L, this);
        fProxy->SetAdapter(&ShaderDataAdapter::Constant());
    }
    fProxy->Push(L);
}

void ShaderData::SetOwner(Shader* owner) {
    if (!fOwner) {
        fOwner = owner;
    }
}

MEffectObserver* ShaderData::GetPaint() const {
    return fOwner ? fOwner->GetPaint() : nullptr;
}

// ----------------------------------------------------------------------------
// ShaderDataAdapter

const ShaderDataAdapter& ShaderDataAdapter::Constant() {
    static const ShaderDataAdapter sAdapter;
    return sAdapter;
}

int ShaderDataAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    const auto* data = static_cast<const ShaderData*>(proxy.GetObject());
    if (!data) {
        return 0;
    }
    // The locked pointer keeps the resource alive until the method returns, even if its other
    // holders let go.
    const SharedPtr<ShaderResource> resource = data->GetResource();
    if (resource.IsNull()) {
        return 0;
    }
    const int32_t i = resource->GetDataIndex(key);
    if (i < 0) {
        return 0;
    }
    if (resource->UsesUniforms()) {
        return data->PushUniformValue(L, i);
    }
    lua_pushnumber(L, data->GetVertexData(i));
    return 1;
}

bool ShaderDataAdapter::SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key,
                                       int valueIndex) const {
    auto* data = static_cast<ShaderData*>(proxy.GetObject());
    if (!data) {
        return false;
    }
    const SharedPtr<ShaderResource> resource = data->GetResource();
    if (resource.IsNull()) {
        return false;
    }
    const int32_t i = resource->GetDataIndex(key);
    if (i < 0) {
        return false;
    }
    if (resource->UsesUniforms()) {
        // The definition may not have filled this slot. The uniform is then made on the first
        // write with the type recorded for the key; kScalar is the starting value of that lookup.
        if (!data->GetUniform(i)) {
            Uniform::DataType type = Uniform::kScalar;
            resource->GetUniformDataIndex(key, type);
            Shader* owner = data->GetOwner();
            data->InitializeUniform(owner ? owner->GetAllocator() : nullptr, i, type);
        }
        data->SetUniformValue(L, valueIndex, i);
        // The Lua value is first spread over the uniform's components and then bounded in place.
        // Vertex data below is a single float, so it is bounded before it is stored.
        if (const ShaderResource::ParameterRange* range = resource->GetParameterRange(key)) {
            data->BoundUniform(i, *range);
        }
    } else {
        float value = static_cast<float>(lua_tonumber(L, valueIndex));
        if (const ShaderResource::ParameterRange* range = resource->GetParameterRange(key)) {
            value = range->Bound(0, value);
        }
        data->SetVertexData(i, value);
    }
    return true;
}

void ShaderDataAdapter::WillFinalize(LuaUserdataProxy& proxy) const {
    if (auto* data = static_cast<ShaderData*>(proxy.GetObject())) {
        // The proxy is being collected, so only the pointer to it is cleared; the data itself
        // lives on and may get another proxy.
        data->DetachProxy();
    }
}

// ----------------------------------------------------------------------------
// ShaderCompositeAdapter

const ShaderCompositeAdapter& ShaderCompositeAdapter::Constant() {
    static const ShaderCompositeAdapter sAdapter;
    return sAdapter;
}

int ShaderCompositeAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    auto* composite = static_cast<ShaderComposite*>(proxy.GetObject());
    Shader* node = composite ? composite->GetNode(key) : nullptr;
    if (!node) {
        return 0;
    }
    // The output node is listed in the graph under its own name. Pushing its node proxy would lead
    // back to the graph, so the script gets the proxy of its parameters instead.
    if (composite->IsEqual(node)) {
        ShaderData* data = node->GetData();
        if (!data) {
            return 0;
        }
        data->PushProxy(L);
        return 1;
    }
    if (!node->GetData()) {
        // A graph input: no parameters to show.
        return 0;
    }
    // A node without a paint is tied to the graph, so that a parameter written through its proxy
    // can notify the graph's paint. The second test keeps the composite from becoming its own
    // parent.
    if (!node->GetPaint() && node != composite) {
        node->SetParent(composite);
    }
    node->PushProxy(L);
    return 1;
}

void ShaderCompositeAdapter::WillFinalize(LuaUserdataProxy& proxy) const {
    // Only the graph's own proxy goes: the output node's parameter proxy
    // may still be held by the script and must stay detachable.
    if (auto* composite = static_cast<ShaderComposite*>(proxy.GetObject())) {
        composite->ForgetProxy();
    }
}

} // namespace Vun
