// A plugin as a plugin author writes one: built as a shared object against
// the public headers alone, found by `require "plugin.probe"` in the game's
// plugins folder.

#include "KestroLuaLibrary.h"
#include "KestroMemory.h"

#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace {

const char kName[] = "plugin.probe";

class ProbeLibrary : public Kestro::LuaLibrary {
public:
    const char* GetName() const override { return kName; }
    const char* GetPublisherId() const override { return "org.kestro.tests"; }
    int GetVersion() const override { return 3; }
    int GetRevision() const override { return 7; }
    const luaL_Reg* GetFunctions() const override;

    bool Initialize(lua_State* L, void* context) override {
        // Requiring the provider module later gives a provider class.
        KestroLibraryProviderDefine(L, kName);
        return true;
    }

    // Computed properties: reads of keys the table lacks.
    int ValueForKey(lua_State* L) override {
        const char* key = lua_tostring(L, 2);
        if (!key) {
            return 0;
        }
        if (0 == strcmp(key, "answer")) {
            lua_pushinteger(L, 42);
            return 1;
        }
        if (0 == strcmp(key, "calls")) {
            lua_pushinteger(L, fCalls);
            return 1;
        }
        return 0;
    }

    int fCalls = 0;
};

ProbeLibrary* Self(lua_State* L) {
    auto* library = static_cast<ProbeLibrary*>(Kestro::LuaLibrary::GetLibrary(L));
    ++library->fCalls;
    return library;
}

// probe.add(a, b)
int Add(lua_State* L) {
    Self(L);
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
    return 1;
}

// probe.log(text): one line through each log function.
int Log(lua_State* L) {
    Self(L);
    const char* text = luaL_checkstring(L, 1);
    KestroLuaLog(L, "probe log: %s", text);
    KestroLuaWarning(L, "probe warning: %s", text);
    KestroLog("probe plain: %s\n", text);
    return 0;
}

// probe.dispatch(name, value): Runtime:dispatchEvent{name = name, value = value}.
int Dispatch(lua_State* L) {
    Self(L);
    const char* name = luaL_checkstring(L, 1);
    KestroLuaNewEvent(L, name);
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "value");
    // The status only: the one result stays on the stack either way.
    KestroLuaDispatchRuntimeEvent(L, 1);
    return 1;
}

// probe.call(listener, phase): the listener hears {name = "probe", phase = phase}.
int Call(lua_State* L) {
    Self(L);
    if (!KestroLuaIsListener(L, 1, "probe")) {
        KestroLuaWarning(L, "probe.call() expects a listener");
        return 0;
    }
    const char* phase = luaL_optstring(L, 2, "began");
    KestroLuaRef listener = KestroLuaNewRef(L, 1);
    KestroLuaNewEvent(L, "probe");
    lua_pushstring(L, phase);
    lua_setfield(L, -2, KestroEventPhaseKey());
    KestroLuaDispatchEvent(L, listener, 1);
    KestroLuaDeleteRef(L, listener);
    return 1;
}

// probe.newProvider(name): an instance of the library's provider class.
int NewProvider(lua_State* L) {
    Self(L);
    if (!KestroLibraryProviderNew(L, kName, luaL_checkstring(L, 1), "org.kestro.tests")) {
        return 0;
    }
    return 1;
}

// An external texture of one colour, whose pixels the plugin owns.
struct ProbeTexture {
    unsigned int width;
    unsigned int height;
    bool nullBits;
    unsigned char* pixels;
    int requests;
};

int sFinalized = 0;

unsigned int TextureWidth(void* data) { return static_cast<ProbeTexture*>(data)->width; }
unsigned int TextureHeight(void* data) { return static_cast<ProbeTexture*>(data)->height; }
const void* RequestBitmap(void* data) {
    auto* texture = static_cast<ProbeTexture*>(data);
    ++texture->requests;
    return texture->nullBits ? nullptr : texture->pixels;
}
int TextureFormat(void*) { return kKestroExternalFormatRGBA; }
void FinalizeTexture(void* data) {
    auto* texture = static_cast<ProbeTexture*>(data);
    delete[] texture->pixels;
    delete texture;
    ++sFinalized;
}
int TextureField(lua_State* L, const char* field, void* data) {
    if (0 == strcmp(field, "requests")) {
        lua_pushinteger(L, static_cast<ProbeTexture*>(data)->requests);
        return 1;
    }
    return 0;
}

void Fill(ProbeTexture& texture, lua_State* L, int index) {
    const size_t count = size_t(texture.width) * texture.height;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            texture.pixels[4 * i + c] = static_cast<unsigned char>(luaL_checkinteger(L, index + c));
        }
        texture.pixels[4 * i + 3] = 255;
    }
}

// probe.newTexture(width, height, r, g, b [, nullBits]): an external texture.
int NewTexture(lua_State* L) {
    Self(L);
    auto* texture = new ProbeTexture{static_cast<unsigned int>(luaL_checkinteger(L, 1)),
                                     static_cast<unsigned int>(luaL_checkinteger(L, 2)), lua_toboolean(L, 6) != 0,
                                     nullptr, 0};
    texture->pixels = new unsigned char[size_t(texture->width) * texture->height * 4 + 4];
    Fill(*texture, L, 3);
    KestroExternalTextureCallbacks callbacks = {};
    callbacks.size = sizeof(callbacks);
    callbacks.width = TextureWidth;
    callbacks.height = TextureHeight;
    callbacks.requestBitmap = RequestBitmap;
    callbacks.format = TextureFormat;
    callbacks.finalize = FinalizeTexture;
    callbacks.getField = TextureField;
    if (!KestroExternalPushTexture(L, &callbacks, texture)) {
        FinalizeTexture(texture);
        return 0;
    }
    return 1;
}

// probe.paint(texture, r, g, b): new pixels, shown after texture:invalidate().
int Paint(lua_State* L) {
    Self(L);
    auto* texture = static_cast<ProbeTexture*>(KestroExternalGetUserData(L));
    if (!texture) {
        KestroLuaWarning(L, "probe.paint() expects a probe texture");
        return 0;
    }
    Fill(*texture, L, 2);
    lua_pushboolean(L, 1);
    return 1;
}

// probe.badTexture(kind): a structure the engine must refuse.
int BadTexture(lua_State* L) {
    Self(L);
    KestroExternalTextureCallbacks callbacks = {};
    callbacks.size = sizeof(callbacks);
    callbacks.width = TextureWidth;
    callbacks.height = TextureHeight;
    callbacks.requestBitmap = RequestBitmap;
    const char* kind = luaL_checkstring(L, 1);
    if (0 == strcmp(kind, "size")) {
        callbacks.size = 56;
    } else {
        callbacks.height = nullptr;
    }
    return KestroExternalPushTexture(L, &callbacks, nullptr);
}

// probe.finalized(): how many textures the engine let go of.
int Finalized(lua_State* L) {
    Self(L);
    lua_pushinteger(L, sFinalized);
    return 1;
}

// A buffer that lends its bytes to other plugins through a memory proxy.
struct ProbeBuffer {
    size_t length;
    char bytes[256];
};

const char kBufferMetatable[] = "plugin.probe.buffer";

ProbeBuffer* BufferOf(KestroMemoryInfo* info) {
    return reinterpret_cast<ProbeBuffer*>(info->scratch[0]);
}
const void* BufferReadable(KestroMemoryInfo* info) { return BufferOf(info)->bytes; }
void* BufferWriteable(KestroMemoryInfo* info) { return BufferOf(info)->bytes; }
size_t BufferCount(KestroMemoryInfo* info) { return BufferOf(info)->length; }
int BufferResize(KestroMemoryInfo* info, size_t size, int) {
    if (size > sizeof(ProbeBuffer::bytes)) {
        return 0;
    }
    BufferOf(info)->length = size;
    return 1;
}
uintptr_t BufferPassThrough(KestroMemoryInfo*) { return 77; }
int BufferObject(lua_State* L, int index, KestroMemoryInfo* info) {
    // Through a slot the proxy holds the buffer itself; through "__memory"
    // the buffer is the value asked about.
    void* buffer = info->isLookup ? info->data : luaL_checkudata(L, index, kBufferMetatable);
    info->scratch[0] = reinterpret_cast<uintptr_t>(buffer);
    return buffer != nullptr;
}

KestroMemoryCallbacks BufferCallbacks(int dataSize) {
    KestroMemoryCallbacks callbacks = {};
    callbacks.getReadableBytes = BufferReadable;
    callbacks.getWriteableBytes = BufferWriteable;
    callbacks.getByteCount = BufferCount;
    callbacks.resize = BufferResize;
    callbacks.passThroughA = BufferPassThrough;
    callbacks.getObject = BufferObject;
    callbacks.dataSize = dataSize;
    return callbacks;
}

// probe.newBuffer(text): a buffer whose metatable lends its bytes.
int NewBuffer(lua_State* L) {
    Self(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    auto* buffer = static_cast<ProbeBuffer*>(lua_newuserdata(L, sizeof(ProbeBuffer)));
    buffer->length = length < sizeof(buffer->bytes) ? length : sizeof(buffer->bytes);
    memcpy(buffer->bytes, text, buffer->length);
    if (luaL_newmetatable(L, kBufferMetatable)) {
        const KestroMemoryCallbacks callbacks = BufferCallbacks(0);
        KestroMemoryCreateInterface(L, &callbacks);
        lua_setfield(L, -2, "__memory");
    }
    lua_setmetatable(L, -2);
    return 1;
}

// probe.bindBuffer(buffer, context): the lookup encoding of a slot bound to
// a proxy that holds the buffer, and the slot.
int BindBuffer(lua_State* L) {
    Self(L);
    luaL_checkudata(L, 1, kBufferMetatable);
    const unsigned short context = static_cast<unsigned short>(luaL_checkinteger(L, 2));
    lua_pushvalue(L, 1);
    const KestroMemoryCallbacks callbacks = BufferCallbacks(-1);
    unsigned short slot = 0;
    if (!KestroMemoryCreateInterface(L, &callbacks) || !KestroMemoryBindLookupSlot(L, &slot) ||
        !KestroMemoryPushLookupEncoding(L, slot, context)) {
        return 0;
    }
    lua_pushinteger(L, slot);
    return 2;
}

// probe.releaseSlot(slot)
int ReleaseSlot(lua_State* L) {
    Self(L);
    lua_pushboolean(L, KestroMemoryReleaseLookupSlot(L, static_cast<unsigned short>(luaL_checkinteger(L, 1))));
    return 1;
}

// probe.readMemory(value): the bytes any provider lends, whether they came
// through a slot, and its context; nothing when no provider answers.
int ReadMemory(lua_State* L) {
    Self(L);
    KestroMemoryAcquireState state;
    if (!KestroMemoryAcquireInterface(L, 1, &state)) {
        return 0;
    }
    char bytes[300];
    const size_t count = state.getByteCount(&state);
    const size_t size = count < sizeof(bytes) ? count : sizeof(bytes);
    state.copyBytesTo(&state, bytes, size, 0);
    lua_pushlstring(L, bytes, size);
    lua_pushboolean(L, state.info.isLookup);
    lua_pushinteger(L, state.info.context);
    lua_pushinteger(L, static_cast<lua_Integer>(state.passThroughA(&state)));
    return 4;
}

// probe.writeMemory(value, text): true when the provider took the bytes.
int WriteMemory(lua_State* L) {
    Self(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 2, &length);
    KestroMemoryAcquireState state;
    KestroMemoryAcquireInterface(L, 1, &state);
    void* bytes = state.getWriteableBytesOfSize(&state, length);
    if (bytes) {
        memcpy(bytes, text, length);
        state.resize(&state, length, 1);
    }
    lua_pushboolean(L, bytes != nullptr);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"newBuffer", NewBuffer},
    {"bindBuffer", BindBuffer},
    {"releaseSlot", ReleaseSlot},
    {"readMemory", ReadMemory},
    {"writeMemory", WriteMemory},
    {"newTexture", NewTexture},
    {"paint", Paint},
    {"badTexture", BadTexture},
    {"finalized", Finalized},
    {"add", Add},
    {"log", Log},
    {"dispatch", Dispatch},
    {"call", Call},
    {"newProvider", NewProvider},
    {nullptr, nullptr},
};

const luaL_Reg* ProbeLibrary::GetFunctions() const {
    return kFunctions;
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_probe(lua_State* L) {
    return (new ProbeLibrary())->OpenWrapper(L);
}
