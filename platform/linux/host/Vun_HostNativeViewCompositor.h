// Draws the native views of a GL view over its frame: each view paints
// itself with Cairo into a texture (made again only when what it paints
// changed) that is drawn as a quad at the view's frame, turned by its
// transform around its centre, at its opacity. The GL state the engine's
// renderer relies on is put back afterwards. Main thread, with the view's
// context current.
#pragma once

#include <cstdint>
#include <map>

namespace Vun {

class HostGLContext;
class HostGLView;

class HostNativeViewCompositor {
public:
    HostNativeViewCompositor() = default;
    // The GL objects must be gone already (Release, with the context
    // current).
    ~HostNativeViewCompositor() = default;

    HostNativeViewCompositor(const HostNativeViewCompositor&) = delete;
    HostNativeViewCompositor& operator=(const HostNativeViewCompositor&) = delete;

    // Draws the view's shown subviews into the current frame buffer of
    // pixelWidth x pixelHeight pixels, which covers the view's bounds.
    void Draw(const HostGLView& view, int pixelWidth, int pixelHeight);
    // Deletes the GL objects (the context must be current).
    void Release();

private:
    struct Texture {
        unsigned int name = 0;
        uint64_t version = 0;
        int width = 0;
        int height = 0;
        bool seen = false;
    };
    bool CreateProgram();
    // Drops the names of another context's objects (that context deleted
    // them, or will).
    void Forget();

    std::map<uint64_t, Texture> fTextures;
    const HostGLContext* fContext = nullptr;
    bool fTriedProgram = false;
    unsigned int fProgram = 0;
    unsigned int fBuffer = 0;
    unsigned int fVertexArray = 0;
    int fAlphaLocation = -1;
    int fSamplerLocation = -1;
};

} // namespace Vun
