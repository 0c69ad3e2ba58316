/*
 * Makes textures and hands them out as shared resources. Lookups go through a map of weak
 * references, so the map never keeps a texture alive, while a second map of strong references
 * holds retained ones by name. Creation pairs a bitmap with a texture and wraps both in a
 * resource; when a texture is given up, ReleaseTexture settles who deletes the bitmap and queues
 * the texture with the owner. Preloads and updates are gathered between frames and drained by
 * Preload and UpdateTextures. Code that drops references or calls into resources first takes the
 * entries out of the shared containers, because those calls may re-enter the factory.
 */
#include "Vun_TextureFactory.h"

#include "Vun_DisplayDefaults.h"
#include "Vun_Log.h"
#include "Vun_MPlatform.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"
#include "Vun_ExternalBitmap.h"
#include "Vun_TextureResourceExternal.h"

#include <cstdio>
#include <cstring>

namespace Vun {

namespace {

PlatformBitmap::Format BitmapFormatForTexture(Texture::Format format) {
    switch (format) {
        case Texture::kRGB: return PlatformBitmap::kBGR;
        case Texture::kRGBA: return PlatformBitmap::kABGR;
        case Texture::kARGB: return PlatformBitmap::kARGB;
        case Texture::kABGR: return PlatformBitmap::kBGRA;
        // Any format without a case of its own gets the same bitmap format as kRGBA.
        default: return PlatformBitmap::kABGR;
    }
}

} // namespace

// Owner, runtime and defaults are kept as references, so all three must outlive the factory; the
// owner is still called while the destructor runs.
TextureFactory::TextureFactory(MTextureFactoryOwner& owner, Runtime& runtime, const DisplayDefaults& defaults)
    : fOwner(owner), fRuntime(runtime), fDefaults(defaults), fVideoSource(0), fTextureMemoryUsed(0) {}

TextureFactory::~TextureFactory() {
    // The atlas goes first: its destructor calls back into SubtractTextureMemory and
    // ReleaseTexture, so it needs a factory whose members are all still alive.
    fTextAtlas.reset();
    fPreloadQueue.clear();
    fRetained.clear();
    fCache.clear();
    fDefault.Release();
    fContainerMask.Release();
    fVideoTexture.Release();
}

const MPlatform& TextureFactory::GetPlatform() const { return fRuntime.Platform(); }

Vun_Allocator* TextureFactory::GetAllocator() const { return &fRuntime.Allocator(); }

// The answer can change during a run, so whoever adds memory has to remember whether it did and
// subtract only then, as TextAtlas does with fCounted. Asking again at release could subtract
// bytes that were never added.
bool TextureFactory::ShouldCountTextureMemory() const {
    return fRuntime.IsProperty(Runtime::kIsMainLoaded);
}

TextAtlas& TextureFactory::GetTextAtlas() {
    if (!fTextAtlas) {
        // The atlas object then stays until the factory is destroyed, though its texture comes and
        // goes with its slots.
        fTextAtlas = std::make_unique<TextAtlas>(*this);
    }
    return *fTextAtlas;
}

// Ownership of both pointers passes in here, and either may be null. The bitmap is deleted at once
// unless the texture reads from it; the texture itself is only queued, since frames already
// recorded may still draw from it.
void TextureFactory::ReleaseTexture(Texture* texture, PlatformBitmap* bitmap) {
    if (!texture) {
        delete bitmap;
        return;
    }
    auto* bitmapTexture = dynamic_cast<BitmapTexture*>(texture);
    if (bitmap && bitmapTexture && &bitmapTexture->GetBitmap() == bitmap) {
        // The texture reads the bitmap until it is deleted.
        bitmapTexture->AdoptBitmap();
    } else {
        delete bitmap;
    }
    fOwner.QueueRelease(texture);
}

// ----------------------------------------------------------------------------
// Lookups

TextureFactory::ResourcePtr TextureFactory::Find(const char* name) {
    if (!name) {
        return ResourcePtr();
    }
    auto it = fCache.find(name);
    if (it == fCache.end()) {
        return ResourcePtr();
    }
    // The entry may have outlived its resource. Lock then gives an empty pointer and the stale
    // entry is erased, so dead names are cleared as they are looked up.
    ResourcePtr resource = it->second.Lock();
    if (!resource) {
        fCache.erase(it);
    }
    return resource;
}

TextureFactory::ResourcePtr TextureFactory::FindOrCreate(const char* filename, int baseDir, uint32_t flags,
                                                         bool isMask) {
    if (baseDir == MPlatform::kVirtualTexturesDir) {
        // Registered names have no file behind them, so a miss ends here and nothing is loaded.
        return Find(filename);
    }
    if (!filename) {
        return ResourcePtr();
    }
    String name(GetAllocator(), filename);
    bool retina = false;
    if (flags & PlatformBitmap::kIsImageSuffixLookup) {
        String suffixed(GetAllocator());
        if (fOwner.GetImageFilename(filename, baseDir, suffixed)) {
            name.Set(suffixed.GetString());
            // Set only when the suffixed file was found; otherwise the plain name is used and the
            // texture is not marked retina.
            retina = true;
        }
    }
    String path(GetAllocator());
    if (baseDir == -1) {
        // The name is taken as the path without an existence test, so a missing file shows up only
        // when the bitmap is made.
        path.Set(name.GetString());
    } else {
        GetPlatform().PathForFile(name.GetString(), baseDir, MPlatform::kTestFileExists, path);
    }
    if (path.IsEmpty()) {
        Vun_LogPrintf("WARNING: Failed to find image '%s'\n", name.GetString());
        return ResourcePtr();
    }
    // The key is the resolved path alone: different names that lead to one file share a texture,
    // and a hit keeps the flags and mask setting of its first load.
    if (ResourcePtr cached = Find(path.GetString())) {
        return cached;
    }
    PlatformBitmap* bitmap = CreateBitmap(path.GetString(), flags, isMask);
    if (!bitmap) {
        return ResourcePtr();
    }
    // A file that could not be read or decoded gives a bitmap without
    // pixels; it is no image to cache or draw.
    if (bitmap->Width() == 0 || bitmap->Height() == 0) {
        Vun_LogPrintf("WARNING: Failed to load image '%s'\n", name.GetString());
        // No resource owns the bitmap yet, so it has to be deleted here.
        delete bitmap;
        return ResourcePtr();
    }
    return CreateBitmapResource(path.GetString(), bitmap, true, retina);
}

TextureFactory::ResourcePtr TextureFactory::FindOrCreateForBitmap(PlatformBitmap* bitmap, bool reuse) {
    if (!bitmap) {
        return ResourcePtr();
    }
    char name[32];
    std::snprintf(name, sizeof(name), "%p", static_cast<void*>(bitmap));
    // reuse governs both halves: with it the address is looked up and later registered; without it
    // a new, unnamed resource is made each time.
    if (reuse) {
        if (ResourcePtr existing = Find(name)) {
            return existing;
        }
    }
    return CreateBitmapResource(name, bitmap, reuse, false);
}

// ----------------------------------------------------------------------------
// Making resources

PlatformBitmap* TextureFactory::CreateBitmap(const char* path, uint32_t flags, bool isMask) {
    PlatformBitmap* bitmap = GetPlatform().CreateBitmap(path, isMask);
    if (!bitmap) {
        return nullptr;
    }
    bitmap->SetMagFilter(fDefaults.GetMagTextureFilter());
    bitmap->SetMinFilter(fDefaults.GetMinTextureFilter());
    bitmap->SetWrapX(fDefaults.GetTextureWrapX());
    bitmap->SetWrapY(fDefaults.GetTextureWrapY());
    const uint8_t properties[] = {PlatformBitmap::kIsPremultiplied, PlatformBitmap::kIsFullResolution,
                                  PlatformBitmap::kIsUpright, PlatformBitmap::kIsImageSuffixLookup};
    // Several properties may be set at once, and bits of flags outside this list are ignored.
    for (uint8_t property : properties) {
        if (flags & property) {
            bitmap->SetProperty(property, true);
        }
    }
    return bitmap;
}

TextureFactory::ResourcePtr TextureFactory::CreateExternal(const char* name,
                                                           const KestroExternalTextureCallbacks& callbacks,
                                                           void* userData) {
    if (!name) {
        return ResourcePtr();
    }
    // A retained name wins, and the callbacks and userData of this call are then not used.
    // Otherwise the new resource takes over the name's entry in fCache.
    auto retained = fRetained.find(name);
    if (retained != fRetained.end()) {
        return retained->second;
    }
    auto* bitmap = new ExternalBitmap(callbacks, userData);
    bitmap->SetMagFilter(fDefaults.GetMagTextureFilter());
    bitmap->SetMinFilter(fDefaults.GetMinTextureFilter());
    bitmap->SetWrapX(fDefaults.GetTextureWrapX());
    bitmap->SetWrapY(fDefaults.GetTextureWrapY());
    auto* texture = new BitmapTexture(GetAllocator(), *bitmap);
    texture->SetRetina(fDefaults.IsExternalTextureRetina());
    // External textures reach the GPU when first drawn, not by preloading.
    ResourcePtr resource(new TextureResourceExternal(*this, texture, bitmap));
    fCache[name] = ResourceWeakPtr(resource);
    resource->SetName(name);
    // Recorded so that TeardownExternals can reach the resource by name later.
    AddExternalName(name);
    return resource;
}

TextureFactory::ResourcePtr TextureFactory::CreateBitmapResource(const char* name, PlatformBitmap* bitmap,
                                                                 bool registerName, bool retina) {
    auto* texture = new BitmapTexture(GetAllocator(), *bitmap);
    texture->SetRetina(retina);
    ResourcePtr resource(new TextureResourceBitmap(*this, texture, bitmap));
    if (fDefaults.ShouldPreloadTextures()) {
        // The queue holds a weak reference, so a resource dropped before the next Preload is
        // skipped rather than kept alive for it.
        QueuePreload(resource);
    }
    if (registerName && name) {
        fCache[name] = ResourceWeakPtr(resource);
        resource->SetName(name);
    }
    return resource;
}

TextureFactory::ResourcePtr TextureFactory::CreateTextTexture(const char* text, const PlatformFont& font, int width,
                                                              int height, const char* alignment,
                                                              float& baselineOffset, const ResourcePtr& reuse) {
    PlatformBitmap* bitmap = GetPlatform().CreateTextBitmap(text, font, width, height, alignment, baselineOffset);
    if (!bitmap) {
        return ResourcePtr();
    }
    const UseCount* count = reuse.GetCount().GetUseCount();
    // A strong count of one means the caller's own reference is the only one, so changing the
    // pixels in place shows nowhere else. reuse is passed by reference because a copy would raise
    // the count to two. When ReplaceBitmap returns false the bitmap still belongs to this method
    // and goes into a new texture below.
    if (reuse.NotNull() && count && 1 == count->GetStrong() && !reuse->GetProxy() && reuse->GetName().IsEmpty() &&
        reuse->ReplaceBitmap(bitmap)) {
        return reuse;
    }
    auto* texture = new BitmapTexture(GetAllocator(), *bitmap);
    texture->SetRetina(false);
    return ResourcePtr(new TextureResourceBitmap(*this, texture, bitmap));
}

TextureFactory::ResourcePtr TextureFactory::CreateVolatile(uint32_t width, uint32_t height, Texture::Format format,
                                                           Texture::Filter filter, Texture::Wrap wrap,
                                                           bool withBitmap) {
    auto* texture = new TextureVolatile(GetAllocator(), width, height, format, filter, wrap, wrap);
    PlatformBitmap* bitmap = nullptr;
    if (withBitmap) {
        bitmap = new MemoryBitmap(GetAllocator(), width, height, BitmapFormatForTexture(format), PlatformBitmap::kUp);
    }
    return ResourcePtr(new TextureResourceBitmap(*this, texture, bitmap));
}

TextureFactory::ResourcePtr TextureFactory::GetDefault() {
    // Only a weak reference is kept, so the texture goes with its last user and is built again on
    // the next call.
    if (ResourcePtr live = fDefault.Lock()) {
        return live;
    }
    auto* texture = new TextureBitmap(GetAllocator(), 1, 1, Texture::kRGBA, Texture::kNearest);
    if (std::uint8_t* pixels = texture->WriteAccess()) {
        // One RGBA pixel is four bytes; all at 255 gives opaque white.
        std::memset(pixels, 255, 4);
    }
    ResourcePtr resource(new TextureResourceBitmap(*this, texture, nullptr));
    fDefault = resource;
    return resource;
}

TextureFactory::ResourcePtr TextureFactory::GetVideoTexture() {
    if (ResourcePtr live = fVideoTexture.Lock()) {
        return live;
    }
    auto* texture = new VideoTexture(GetAllocator());
    // The source may have been set while no video texture existed, so the stored value is applied
    // on creation.
    texture->SetSource(fVideoSource);
    ResourcePtr resource(new TextureResourceBitmap(*this, texture, nullptr));
    fVideoTexture = resource;
    return resource;
}

void TextureFactory::SetVideoSource(int32_t source) {
    fVideoSource = source;
    if (ResourcePtr live = fVideoTexture.Lock()) {
        // The cast holds because fVideoTexture is only ever filled by GetVideoTexture, with a
        // VideoTexture.
        static_cast<VideoTexture&>(live->GetTexture()).SetSource(source);
    }
}

TextureFactory::ResourcePtr TextureFactory::GetContainerMask() {
    if (ResourcePtr live = fContainerMask.Lock()) {
        return live;
    }
    auto* bitmap = new MemoryBitmap(GetAllocator(), 8, 8, PlatformBitmap::kMask, PlatformBitmap::kUp);
    if (uint8_t* pixels = bitmap->WriteAccess()) {
        const uint32_t stride = bitmap->BytesPerRow();
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                // Rows are stepped by stride, which may exceed 8. In row 2, columns 2 to 5 get 255
                // and columns 0, 1, 6 and 7 get 0, leaving a two-pixel empty border on each side.
                pixels[y * stride + x] = (x >= 2 && x <= 5 && y >= 2 && y <= 5) ? 255 : 0;
            }
        }
    }
    bitmap->SetMagFilter(1);
    bitmap->SetMinFilter(1);
    bitmap->SetWrapX(0);
    bitmap->SetWrapY(0);
    ResourcePtr resource = FindOrCreateForBitmap(bitmap, true);
    fContainerMask = resource;
    return resource;
}

// ----------------------------------------------------------------------------
// Retained textures, updates, externals

void TextureFactory::Retain(const ResourcePtr& resource) {
    // Unnamed resources are not retained, since Release could never find them.
    if (resource && !resource->GetName().IsEmpty()) {
        fRetained[resource->GetName().GetString()] = resource;
    }
}

void TextureFactory::Release(const char* name) {
    if (!name) {
        return;
    }
    auto it = fRetained.find(name);
    if (it != fRetained.end()) {
        // Move the reference out first: the resource's destructor may come
        // back here.
        ResourcePtr held = std::move(it->second);
        fRetained.erase(it);
    }
}

void TextureFactory::ReleaseByType(int32_t type) {
    if (type == TextureResource::kTextureResourceAll) {
        std::map<std::string, ResourcePtr> held;
        // The map is emptied before any reference drops, so destructors that come back here find
        // it consistent. The resources are let go when held leaves scope.
        held.swap(fRetained);
        return;
    }
    std::vector<ResourcePtr> held;
    for (auto it = fRetained.begin(); it != fRetained.end();) {
        if (!it->second || it->second->GetType() == type) {
            // Matches are moved aside and dropped after the loop; destroying one during it could
            // change the map under the iterator. Empty entries are swept out too.
            held.push_back(std::move(it->second));
            it = fRetained.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureFactory::AddToUpdateSet(const char* name) {
    if (name) {
        fUpdateSet.insert(name);
    }
}

void TextureFactory::AddExternalName(const char* name) {
    if (name) {
        fExternalNames.insert(name);
    }
}

void TextureFactory::RemoveExternalName(const char* name) {
    if (name) {
        fExternalNames.erase(name);
    }
}

void TextureFactory::TeardownExternals() {
    // The names are moved out so that a Teardown calling RemoveExternalName cannot disturb the
    // loop. The clear that follows is needed because a moved-from set has no guaranteed content.
    const std::set<std::string> names(std::move(fExternalNames));
    fExternalNames.clear();
    for (const std::string& name : names) {
        if (ResourcePtr resource = Find(name.c_str())) {
            resource->Teardown();
        }
    }
}

// ----------------------------------------------------------------------------
// Per frame

void TextureFactory::QueuePreload(const char* name) { fPreloadQueue.emplace_back(Find(name)); }

void TextureFactory::QueuePreload(const ResourcePtr& resource) { fPreloadQueue.emplace_back(resource); }

void TextureFactory::Preload(Renderer& renderer) {
    // The count is fixed before the loop, so entries queued meanwhile wait for the next frame:
    // with three at the start and one added, three are erased and one stays. Indexing is used
    // because an added entry may reallocate the vector.
    const size_t count = fPreloadQueue.size();
    for (size_t i = 0; i < count && i < fPreloadQueue.size(); ++i) {
        ResourcePtr resource = fPreloadQueue[i].Lock();
        // Textures that already have a GPU resource, for instance because they were drawn first,
        // are not created twice.
        if (resource && !resource->GetTexture().GetGPUResource()) {
            renderer.QueueCreate(&resource->GetTexture());
        }
    }
    fPreloadQueue.erase(fPreloadQueue.begin(), fPreloadQueue.begin() + static_cast<std::ptrdiff_t>(count));
}

void TextureFactory::UpdateTextures(Renderer& renderer) {
    // A name added while a texture renders lands in the emptied fUpdateSet and is handled by the
    // next call, so a texture that invalidates itself cannot loop here.
    const std::set<std::string> names(std::move(fUpdateSet));
    fUpdateSet.clear();
    for (const std::string& name : names) {
        ResourcePtr resource;
        auto it = fRetained.find(name);
        if (it != fRetained.end()) {
            // The local strong reference keeps the resource alive through Render, even if its
            // retained entry is released meanwhile.
            resource = it->second;
        }
        if (!resource) {
            resource = Find(name.c_str());
        }
        if (resource) {
            resource->Render(renderer);
        }
    }
}

} // namespace Vun
