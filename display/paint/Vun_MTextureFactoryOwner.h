// What the texture factory asks of the display that owns it: the image file
// for the content scale, a new frame when a texture's pixels change, and a
// delayed delete for textures the frames still in flight may draw with.
#pragma once

namespace Vun {

class CPUResource;
class String;

class MTextureFactoryOwner {
public:
    // The first suffixed name of filename (largest scale first) that exists
    // in baseDir; false when none does or no suffix applies.
    virtual bool GetImageFilename(const char* filename, int baseDir, String& out) const = 0;
    // The next frame is drawn.
    virtual void Invalidate() = 0;
    // The resource is deleted 4 to 8 frames from now.
    virtual void QueueRelease(CPUResource* resource) = 0;

protected:
    ~MTextureFactoryOwner() = default;
};

} // namespace Vun
