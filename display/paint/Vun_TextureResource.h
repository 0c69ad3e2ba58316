// One texture as the engine and Lua see it: the renderer's texture, the
// platform bitmap it may be made from, its cache name and its kind. Made and
// shared by the display's texture factory.
#pragma once

#include "Vun_String.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class LuaUserdataProxy;
class MLuaUserdataAdapter;
class PlatformBitmap;
class Renderer;
class Texture;
class TextureFactory;

class TextureResource {
public:
    enum Type : int32_t {
        kTextureResourceBitmap = 0,
        kTextureResourceCanvas = 1,
        kTextureResourceExternal = 2,
        // ReleaseByType: every kind.
        kTextureResourceAll = 3,
    };

    // Owns the texture and the bitmap (which may be null).
    TextureResource(TextureFactory& factory, Texture* texture, PlatformBitmap* bitmap, Type type);
    virtual ~TextureResource();

    TextureResource(const TextureResource&) = delete;
    TextureResource& operator=(const TextureResource&) = delete;

    // Canvas textures draw their content again; nothing for the others.
    virtual void Render(Renderer& renderer);
    virtual void Teardown();
    virtual void ReleaseLuaReferences(lua_State* L);
    // The Lua adapter of the resource's proxy.
    virtual const MLuaUserdataAdapter& GetAdapter() const;

    const String& GetName() const { return fName; }
    void SetName(const char* name) { fName.Set(name); }
    TextureFactory& GetTextureFactory() const { return fFactory; }
    Texture& GetTexture() const { return *fTexture; }
    PlatformBitmap* GetBitmap() const { return fBitmap; }
    Type GetType() const { return fType; }
    // The bitmap's size when there is one, else the texture's.
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;

    // Puts bitmap (taken) in place of the bitmap the texture reads when both
    // have the same size, format and filters: the texture keeps its GPU
    // twin and is uploaded again in place at the next frame. False, and
    // bitmap is not taken, otherwise.
    bool ReplaceBitmap(PlatformBitmap* bitmap);

    // Lets go of the Lua proxy (later Lua access sees a dead proxy) and lets
    // the factory drop its strong reference (Lua's "releaseSelf").
    void ReleaseLuaReference();

    // The resource's Lua proxy, made on first use.
    void PushProxy(lua_State* L);
    // Lua finalised the proxy: forget it.
    void DetachProxy() { fProxy = nullptr; }
    LuaUserdataProxy* GetProxy() const { return fProxy; }

private:
    String fName;
    TextureFactory& fFactory;
    Texture* fTexture;
    PlatformBitmap* fBitmap;
    Type fType;
    LuaUserdataProxy* fProxy;
    bool fIsCounted;

    void ReleaseProxy();
};

// Every texture the factory makes itself: images, masks, text, the default
// texture, render targets.
class TextureResourceBitmap : public TextureResource {
public:
    TextureResourceBitmap(TextureFactory& factory, Texture* texture, PlatformBitmap* bitmap)
        : TextureResource(factory, texture, bitmap, kTextureResourceBitmap) {}

    const MLuaUserdataAdapter& GetAdapter() const override;
};

} // namespace Vun
