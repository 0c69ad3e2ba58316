// The display's maker and cache of textures. Images are cached by their
// resolved path with weak references, so a file drawn by many objects is
// decoded once and freed with its last user; textures made explicitly from
// Lua are also retained by name until released. At the start of every frame
// the scene lets the factory queue the preloads for the GPU and re-render the
// invalidated textures.
#pragma once

#include "Vun_MTextureFactoryOwner.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_SharedPtr.h"
#include "Vun_TextAtlas.h"
#include "Vun_Texture.h"
#include "Vun_TextureResource.h"

#include "KestroLibrary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vun {

class DisplayDefaults;
class MPlatform;
class PlatformFont;
class Renderer;
class Runtime;
class String;

class TextureFactory {
public:
    using ResourcePtr = SharedPtr<TextureResource>;
    using ResourceWeakPtr = WeakPtr<TextureResource>;

    // Each texture takes its filters, wraps and preloading from defaults as
    // it is made.
    TextureFactory(MTextureFactoryOwner& owner, Runtime& runtime, const DisplayDefaults& defaults);
    ~TextureFactory();

    TextureFactory(const TextureFactory&) = delete;
    TextureFactory& operator=(const TextureFactory&) = delete;

    // An image by file name in a base directory (-1: the name is a path;
    // 10: a registered name). flags are bitmap properties; with
    // PlatformBitmap::kIsImageSuffixLookup the file with the image suffix of
    // the content scale is preferred. Empty when the file is missing or
    // cannot be decoded (both are logged; nothing is cached).
    ResourcePtr FindOrCreate(const char* filename, int baseDir, uint32_t flags, bool isMask);
    // The live resource registered under name.
    ResourcePtr Find(const char* name);
    // A resource over an existing bitmap, which it then owns; named by the
    // bitmap's address.
    ResourcePtr FindOrCreateForBitmap(PlatformBitmap* bitmap, bool reuse);
    // The platform's bitmap of the text in a texture of its own; empty when
    // the platform renders none. With reuse, a text texture held by nobody
    // but the caller (no Lua proxy, no name), a bitmap of the same size and
    // format goes into reuse instead, which is returned: the GPU texture is
    // filled again in place rather than made anew.
    ResourcePtr CreateTextTexture(const char* text, const PlatformFont& font, int width, int height,
                                  const char* alignment, float& baselineOffset,
                                  const ResourcePtr& reuse = ResourcePtr());
    // A render target; withBitmap adds a memory bitmap to read pixels into.
    ResourcePtr CreateVolatile(uint32_t width, uint32_t height, Texture::Format format, Texture::Filter filter,
                               Texture::Wrap wrap, bool withBitmap);
    // A texture whose pixels come from a plugin's callbacks, registered under
    // name; a name that is already retained gives that texture.
    ResourcePtr CreateExternal(const char* name, const KestroExternalTextureCallbacks& callbacks, void* userData);
    // The shared 1 x 1 opaque white texture.
    ResourcePtr GetDefault();
    ResourcePtr GetVideoTexture();
    void SetVideoSource(int32_t source);
    int32_t GetVideoSource() const { return fVideoSource; }
    // The shared 8 x 8 one-byte mask of containers: a 4 x 4 white centre.
    ResourcePtr GetContainerMask();

    void Retain(const ResourcePtr& resource);
    void Release(const char* name);
    // TextureResource::kTextureResourceAll releases everything retained.
    void ReleaseByType(int32_t type);
    size_t GetRetainedCount() const { return fRetained.size(); }

    void AddToUpdateSet(const char* name);
    void AddExternalName(const char* name);
    void RemoveExternalName(const char* name);

    void QueuePreload(const char* name);
    void QueuePreload(const ResourcePtr& resource);
    size_t GetPreloadQueueLength() const { return fPreloadQueue.size(); }
    // Per frame, before the stage is drawn.
    void Preload(Renderer& renderer);
    void UpdateTextures(Renderer& renderer);
    void TeardownExternals();

    // The platform's bitmap of a file with the display's texture settings and
    // the given properties; null when the platform makes none.
    PlatformBitmap* CreateBitmap(const char* path, uint32_t flags, bool isMask);
    ResourcePtr CreateBitmapResource(const char* name, PlatformBitmap* bitmap, bool registerName, bool retina);

    // The shared texture small texts are drawn from (made on first use).
    TextAtlas& GetTextAtlas();

    uint32_t GetTextureMemoryUsed() const { return fTextureMemoryUsed; }
    MTextureFactoryOwner& GetOwner() const { return fOwner; }
    const MPlatform& GetPlatform() const;
    Vun_Allocator* GetAllocator() const;

    // Texture memory accounting of the resources.
    bool ShouldCountTextureMemory() const;
    void AddTextureMemory(uint32_t bytes) { fTextureMemoryUsed += bytes; }
    void SubtractTextureMemory(uint32_t bytes) { fTextureMemoryUsed -= bytes < fTextureMemoryUsed ? bytes : fTextureMemoryUsed; }

    // Takes the texture (and the bitmap its pixels come from) from a dying
    // resource and deletes it once no command buffer can still use it.
    void ReleaseTexture(Texture* texture, PlatformBitmap* bitmap);

private:
    std::map<std::string, ResourcePtr> fRetained;
    std::set<std::string> fUpdateSet;
    std::set<std::string> fExternalNames;
    std::map<std::string, ResourceWeakPtr> fCache;
    std::vector<ResourceWeakPtr> fPreloadQueue;
    MTextureFactoryOwner& fOwner;
    Runtime& fRuntime;
    const DisplayDefaults& fDefaults;
    ResourceWeakPtr fDefault;
    ResourceWeakPtr fContainerMask;
    ResourceWeakPtr fVideoTexture;
    int32_t fVideoSource;
    uint32_t fTextureMemoryUsed;
    std::unique_ptr<TextAtlas> fTextAtlas;
};

} // namespace Vun
