#pragma once

#include "Vun_GLResources.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vun {

class CPUResource;

// Frames for the camera texture: the first /dev/video* device that opens as
// a V4L2 capture device (YUYV, streamed through memory-mapped buffers), else
// a still test pattern of eight colour bars (white, yellow, cyan, green,
// magenta, red, blue, black, left to right). Headless runs always show the
// pattern.
class AVCaptureController {
public:
    enum Position { kBack = 1, kFront = 2 };
    static constexpr std::uint32_t kPatternWidth = 320;
    static constexpr std::uint32_t kPatternHeight = 240;

    AVCaptureController(GLTexture& owner, std::int64_t position, bool useCamera);
    ~AVCaptureController();

    // Opens the camera when one exists; uploads the first image (a camera
    // frame or the pattern) to the bound texture.
    void setup();
    // Uploads the newest camera frame, if any, to the bound texture.
    void bufferToTexture();
    void changeDevicePosition(std::int64_t position);
    void tearDown();

    bool HasCamera() const { return fDevice >= 0; }
    // The test pattern as RGBA rows.
    static std::vector<std::uint8_t> TestPattern(std::uint32_t width, std::uint32_t height);

private:
    bool OpenDevice();
    bool ReadFrame();
    void Upload() const;

    GLTexture& _owner;
    std::int64_t _capturePosition;
    bool fUseCamera;
    int fDevice = -1;
    struct Buffer {
        void* start;
        std::size_t length;
    };
    std::vector<Buffer> fBuffers;
    std::vector<std::uint8_t> _pixelBuffer;  // RGBA
    std::uint64_t _width = 0;
    std::uint64_t _height = 0;
};

// The GL twin of the display's video texture.
class IPhoneGLVideoTexture : public GLTexture {
public:
    IPhoneGLVideoTexture();
    ~IPhoneGLVideoTexture() override;

    void Create(CPUResource* resource) override;
    void Update(CPUResource* resource) override;
    void Destroy() override;
    void Bind(std::uint32_t unit) override;

    // Makes this the renderer's video texture; without useCamera (headless
    // hosts) it always shows the test pattern.
    static void Install(bool useCamera);

private:
    static GPUResource* Make(const CPUResource* resource);

private:
    std::unique_ptr<AVCaptureController> fCapture;
};

}  // namespace Vun
