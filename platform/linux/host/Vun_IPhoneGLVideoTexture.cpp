/*
 * Feeds the renderer's video texture from a camera, or with a still test pattern when no camera
 * starts. Install hands the renderer a factory; Create then makes the capture controller and
 * uploads a first image, and each later Bind uploads a camera frame if a new one has come. Update
 * passes on a change of camera side, and Destroy stops the session. The pad flag is shared by the
 * controllers, so SetScreen has to run before they are made.
 */
#include "Vun_IPhoneGLVideoTexture.h"

#include "Vun_GLApi.h"
#include "Vun_GLRenderer.h"
#include "Vun_Texture.h"

#include "Vun_HostView.h"
#include "Vun_MHost.h"

#include <cstdio>

namespace Vun {

namespace {

// Read when a controller is made or changes its position; a later change does not touch presets
// already chosen.
bool sPad = false;

}  // namespace

// ----------------------------------------------------------------------------
// AVCaptureController

AVCaptureController::AVCaptureController(GLTexture& owner, std::int64_t position)
    : _owner(owner),
      _sessionPreset(ChooseSessionPreset(sPad, position)),
      _capturePosition(position) {}

AVCaptureController::~AVCaptureController() {
    tearDown();
}

void AVCaptureController::SetScreen(const HostScreen& screen, bool pad) {
    sPad = pad;
}

const char* AVCaptureController::ChooseSessionPreset(bool pad, std::int64_t position) {
    return pad && kFront != position ? "1280x720" : "640x480";
}

std::vector<std::uint8_t> AVCaptureController::TestPattern(std::uint32_t width, std::uint32_t height) {
    static const std::uint8_t kBars[8][3] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
    };
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // At width 320 a bar is 40 pixels wide: x = 39 gives 312 / 320 = 0 and x = 40 gives 1.
            // As x stays below width, the index never passes 7.
            const std::uint8_t* bar = kBars[x * 8 / width];
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = bar[0];
            p[1] = bar[1];
            p[2] = bar[2];
            p[3] = 255;
        }
    }
    return pixels;
}

// Writes to whichever texture is bound, so setup binds the owner's first and bufferToTexture
// relies on Bind having done so.
void AVCaptureController::Upload() const {
    const GLApi& gl = GL();
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(_width), static_cast<GLsizei>(_height), 0,
                  GL_RGBA, GL_UNSIGNED_BYTE, _pixelBuffer.data());
}

void AVCaptureController::setup() {
    _context = HostGLContext::GetCurrent();
    const std::vector<CaptureDevice> devices = CaptureSession::ListDevices();
    const int chosen = CaptureSession::SelectDevice(devices, _capturePosition);
    unsigned width = 640;
    unsigned height = 480;
    // 640 x 480 stands if the preset cannot be parsed. The size is a request: the session's own
    // width and height are read back once it runs.
    std::sscanf(_sessionPreset.c_str(), "%ux%u", &width, &height);
    if (chosen >= 0 && _session.Start(devices[chosen], width, height)) {
        // Until the first frame arrives the camera shows black.
        _width = _session.Width();
        _height = _session.Height();
        _pixelBuffer.assign(static_cast<std::size_t>(_width * _height * 4), 0);
    } else {
        _width = kPatternWidth;
        _height = kPatternHeight;
        _pixelBuffer = TestPattern(kPatternWidth, kPatternHeight);
    }
    GL().BindTexture(GL_TEXTURE_2D, _owner.GetName());
    Upload();
}

void AVCaptureController::bufferToTexture() {
    if (HasCamera() && _session.ReadFrame(_pixelBuffer)) {
        Upload();
    }
}

void AVCaptureController::changeDevicePosition(std::int64_t position) {
    // Update calls this with an unchanged position too; returning here keeps the camera from
    // restarting.
    if (position == _capturePosition) {
        return;
    }
    _capturePosition = position;
    _sessionPreset = ChooseSessionPreset(sPad, position);
    // On the test pattern just the position and preset change, and no camera is looked for.
    if (HasCamera()) {
        tearDown();
        setup();
    }
}

void AVCaptureController::tearDown() {
    _session.Stop();
    _pixelBuffer.clear();
    _context = nullptr;
}

// ----------------------------------------------------------------------------
// IPhoneGLVideoTexture

namespace {

std::int64_t PositionOf(const CPUResource* resource) {
    // The cast is unchecked: the resource has to be a VideoTexture. Source 1 is the front camera,
    // any other the back.
    return 1 == static_cast<const VideoTexture*>(resource)->GetSource() ? AVCaptureController::kFront
                                                                        : AVCaptureController::kBack;
}

}  // namespace

IPhoneGLVideoTexture::IPhoneGLVideoTexture() = default;

IPhoneGLVideoTexture::~IPhoneGLVideoTexture() = default;

void IPhoneGLVideoTexture::Install(bool useCamera) {
    CaptureSession::SetCamerasEnabled(useCamera);
    GLRenderer::SetVideoTextureFactory(&IPhoneGLVideoTexture::Make);
}

GPUResource* IPhoneGLVideoTexture::Make(const CPUResource*) {
    return new IPhoneGLVideoTexture();
}

void IPhoneGLVideoTexture::Create(CPUResource* resource) {
    if (!fCapture) {
        fCapture = std::make_unique<AVCaptureController>(*this, PositionOf(resource));
    }
    // The base class goes first because setup binds the texture by its name.
    GLTexture::Create(resource);
    fCapture->setup();
}

void IPhoneGLVideoTexture::Update(CPUResource* resource) {
    if (fCapture) {
        fCapture->changeDevicePosition(PositionOf(resource));
    }
}

void IPhoneGLVideoTexture::Destroy() {
    if (fCapture) {
        fCapture->tearDown();
    }
    GLTexture::Destroy();
}

void IPhoneGLVideoTexture::Bind(std::uint32_t unit) {
    GLTexture::Bind(unit);
    if (fCapture) {
        fCapture->bufferToTexture();
    }
}

}  // namespace Vun
