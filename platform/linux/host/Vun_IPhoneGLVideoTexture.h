#pragma once

#include "Vun_CaptureSession.h"
#include "Vun_GLResources.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

class CPUResource;

class HostGLContext;
struct HostScreen;

// Frames for the camera texture: a V4L2 camera facing the wanted way (or the
// default camera) when cameras are enabled and one starts, else a still test
// pattern of eight colour bars (white, yellow, cyan, green, magenta, red,
// blue, black, left to right). Headless runs always show the pattern.
class AVCaptureController {
public:
    enum Position { kBack = CaptureDevice::kBack, kFront = CaptureDevice::kFront };
    static constexpr std::uint32_t kPatternWidth = 320;
    static constexpr std::uint32_t kPatternHeight = 240;

    AVCaptureController(GLTexture& owner, std::int64_t position);
    ~AVCaptureController();

    // Starts the camera when one exists; uploads the first image (black
    // until the camera's first frame, or the pattern) to the texture.
    void setup();
    // Uploads the newest camera frame, if any, to the bound texture.
    void bufferToTexture();
    // Another camera: the session is torn down and set up again.
    void changeDevicePosition(std::int64_t position);
    void tearDown();

    bool HasCamera() const { return _session.IsRunning(); }
    std::int64_t GetCapturePosition() const { return _capturePosition; }
    const std::string& GetSessionPreset() const { return _sessionPreset; }
    // "640x480", or "1280x720" on a pad unless the camera faces front.
    static const char* ChooseSessionPreset(bool pad, std::int64_t position);
    // The test pattern as RGBA rows.
    static std::vector<std::uint8_t> TestPattern(std::uint32_t width, std::uint32_t height);
    // What the controllers made from now on know of the device: the main
    // screen and whether it is a pad.
    static void SetScreen(const HostScreen& screen, bool pad);

private:
    void Upload() const;

    GLTexture& _owner;
    CaptureSession _session;
    std::string _sessionPreset;
    HostGLContext* _context = nullptr;
    std::vector<std::uint8_t> _pixelBuffer;  // RGBA
    std::uint64_t _width = 0;
    std::uint64_t _height = 0;
    std::int64_t _capturePosition;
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
