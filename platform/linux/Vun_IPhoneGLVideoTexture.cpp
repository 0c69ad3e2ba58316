/*
 * Feeds a GL texture with live camera frames read through V4L2, or with a still pattern of colour
 * bars when no camera is used or found. Install stores the camera choice and registers a factory
 * with the renderer; each texture made that way owns one capture controller. Create makes the GL
 * texture and then uploads a first image, Update passes on a change of camera, and Bind polls for
 * a new frame after the texture is bound. Uploads go to whichever texture is bound at that moment,
 * so binding has to come first.
 */
#include "Vun_IPhoneGLVideoTexture.h"

#include "Vun_GLApi.h"
#include "Vun_GLRenderer.h"
#include "Vun_Texture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Vun {

namespace {

// Read when a texture makes its controller, so a later Install does not change textures that
// already have one.
bool sUseCamera = false;

int Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    // A signal can interrupt the call before it has done its work; that is no failure, so it is
    // tried again.
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && EINTR == errno);
    return result;
}

std::uint8_t Clamp(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

// ----------------------------------------------------------------------------
// AVCaptureController

AVCaptureController::AVCaptureController(GLTexture& owner, std::int64_t position, bool useCamera)
    : _owner(owner), _capturePosition(position), fUseCamera(useCamera) {}

AVCaptureController::~AVCaptureController() {
    tearDown();
}

std::vector<std::uint8_t> AVCaptureController::TestPattern(std::uint32_t width, std::uint32_t height) {
    static const std::uint8_t kBars[8][3] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
    };
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // With a width of 320 each bar is 40 pixels wide: x = 39 gives bar 0, x = 40 gives bar
            // 1 and x = 319 gives bar 7.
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

// The first device that is a streaming capture device and takes YUYV.
// With two or more, the back camera is the first and the front the second.
bool AVCaptureController::OpenDevice() {
    // For the front camera the first pass leaves out one suitable device. The second pass skips
    // none, so a machine with a single camera uses it for both positions.
    int skip = kFront == _capturePosition ? 1 : 0;
    for (int pass = 0; pass < 2; ++pass, skip = 0) {
        int seen = 0;
        for (int index = 0; index < 16; ++index) {
            char path[32];
            std::snprintf(path, sizeof(path), "/dev/video%d", index);
            // Non-blocking mode matters to ReadFrame, which takes frames until the driver has none
            // left; a blocking device would stall it there.
            const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            v4l2_capability caps{};
            v4l2_format format{};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            format.fmt.pix.width = 640;
            format.fmt.pix.height = 480;
            format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
            format.fmt.pix.field = V4L2_FIELD_NONE;
            // The driver may alter the requested format and still report success, so the pixel
            // format is checked afterwards and the size is read back from the same structure.
            const bool capture = 0 == Ioctl(fd, VIDIOC_QUERYCAP, &caps) &&
                                 (caps.device_caps & V4L2_CAP_VIDEO_CAPTURE) &&
                                 (caps.device_caps & V4L2_CAP_STREAMING) &&
                                 0 == Ioctl(fd, VIDIOC_S_FMT, &format) &&
                                 V4L2_PIX_FMT_YUYV == format.fmt.pix.pixelformat;
            // Only suitable devices raise the count, because the test stops early for the others.
            if (!capture || seen++ < skip) {
                close(fd);
                continue;
            }
            fDevice = fd;
            _width = format.fmt.pix.width;
            _height = format.fmt.pix.height;
            v4l2_requestbuffers request{};
            request.count = 4;
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            // The driver may grant another number of buffers than asked for; the loop follows the
            // count it wrote back.
            bool ok = 0 == Ioctl(fd, VIDIOC_REQBUFS, &request) && request.count > 0;
            for (std::uint32_t i = 0; ok && i < request.count; ++i) {
                v4l2_buffer buffer{};
                buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                buffer.memory = V4L2_MEMORY_MMAP;
                buffer.index = i;
                ok = 0 == Ioctl(fd, VIDIOC_QUERYBUF, &buffer);
                void* start = ok ? mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                        buffer.m.offset)
                                 : MAP_FAILED;
                ok = ok && MAP_FAILED != start;
                if (ok) {
                    // Recorded before it is queued, so that tearDown also unmaps this buffer if
                    // queueing fails.
                    fBuffers.push_back({start, buffer.length});
                    ok = 0 == Ioctl(fd, VIDIOC_QBUF, &buffer);
                }
            }
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (ok && 0 == Ioctl(fd, VIDIOC_STREAMON, &type)) {
                return true;
            }
            // Undoes a half-finished start, closing the device and resetting fDevice, before the
            // search goes on.
            tearDown();
        }
    }
    return false;
}

// Takes the newest queued frame, if one is ready, as RGBA.
bool AVCaptureController::ReadFrame() {
    bool got = false;
    // Empties the driver's queue. Each usable frame overwrites the one before, which leaves the
    // newest in _pixelBuffer, and each dequeued buffer is handed back so the driver can fill it
    // again.
    for (;;) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (0 != Ioctl(fDevice, VIDIOC_DQBUF, &buffer)) {
            return got;
        }
        if (buffer.index < fBuffers.size()) {
            // Four bytes of YUYV hold two pixels that share one U and one V, and become eight
            // bytes of RGBA.
            const std::size_t pairs = static_cast<std::size_t>(_width * _height / 2);
            const auto* yuyv = static_cast<const std::uint8_t*>(fBuffers[buffer.index].start);
            // A short frame is passed over and the earlier image stays.
            if (buffer.bytesused >= pairs * 4) {
                _pixelBuffer.resize(pairs * 8);
                std::uint8_t* out = _pixelBuffer.data();
                for (std::size_t i = 0; i < pairs; ++i, yuyv += 4) {
                    const int u = yuyv[1] - 128;
                    const int v = yuyv[3] - 128;
                    for (int k = 0; k < 2; ++k, out += 4) {
                        const int y = yuyv[k * 2];
                        // The factors are scaled by 256 and the shift divides that out. With y =
                        // 128, u = 0 and v = 50, red is 128 + (17950 >> 8) = 198 and green is 128
                        // - (9150 >> 8) = 93.
                        out[0] = Clamp(y + ((359 * v) >> 8));
                        out[1] = Clamp(y - ((88 * u + 183 * v) >> 8));
                        out[2] = Clamp(y + ((454 * u) >> 8));
                        out[3] = 255;
                    }
                }
                got = true;
            }
        }
        Ioctl(fDevice, VIDIOC_QBUF, &buffer);
    }
}

void AVCaptureController::Upload() const {
    const GLApi& gl = GL();
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(_width), static_cast<GLsizei>(_height), 0,
                  GL_RGBA, GL_UNSIGNED_BYTE, _pixelBuffer.data());
}

void AVCaptureController::setup() {
    // A camera that cannot be opened falls back to the pattern, so there is an image to upload
    // either way.
    if (!(fUseCamera && OpenDevice())) {
        _width = kPatternWidth;
        _height = kPatternHeight;
        _pixelBuffer = TestPattern(kPatternWidth, kPatternHeight);
    } else {
        // Until the first frame arrives the camera shows black.
        _pixelBuffer.assign(static_cast<std::size_t>(_width * _height * 4), 0);
    }
    // Upload writes to the bound texture, so the owner's is bound here; it stays bound afterwards.
    GL().BindTexture(GL_TEXTURE_2D, _owner.GetName());
    Upload();
}

void AVCaptureController::bufferToTexture() {
    // The pattern never changes, so it is not uploaded again.
    if (HasCamera() && ReadFrame()) {
        Upload();
    }
}

void AVCaptureController::changeDevicePosition(std::int64_t position) {
    if (position == _capturePosition) {
        return;
    }
    _capturePosition = position;
    // With the pattern showing, just the position is remembered, for the next setup. If reopening
    // fails here, the pattern takes over.
    if (HasCamera()) {
        tearDown();
        setup();
    }
}

void AVCaptureController::tearDown() {
    // The stream stops first, then the mappings go, then the device is closed. Resetting fDevice
    // below makes a second call, such as the one from the destructor, skip all this.
    if (fDevice >= 0) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(fDevice, VIDIOC_STREAMOFF, &type);
        for (const Buffer& buffer : fBuffers) {
            munmap(buffer.start, buffer.length);
        }
        close(fDevice);
    }
    fBuffers.clear();
    fDevice = -1;
    _pixelBuffer.clear();
}

// ----------------------------------------------------------------------------
// IPhoneGLVideoTexture

namespace {

std::int64_t PositionOf(const CPUResource* resource) {
    // Source 1 is the front camera and any other value the back. The cast is unchecked, so the
    // resource has to be a VideoTexture.
    return 1 == static_cast<const VideoTexture*>(resource)->GetSource() ? AVCaptureController::kFront
                                                                        : AVCaptureController::kBack;
}

}  // namespace

IPhoneGLVideoTexture::IPhoneGLVideoTexture() = default;

IPhoneGLVideoTexture::~IPhoneGLVideoTexture() = default;

void IPhoneGLVideoTexture::Install(bool useCamera) {
    sUseCamera = useCamera;
    GLRenderer::SetVideoTextureFactory(&IPhoneGLVideoTexture::Make);
}

GPUResource* IPhoneGLVideoTexture::Make(const CPUResource*) {
    return new IPhoneGLVideoTexture();
}

void IPhoneGLVideoTexture::Create(CPUResource* resource) {
    // The controller outlives Destroy and is used again by a later Create, with the position it
    // last had.
    if (!fCapture) {
        fCapture = std::make_unique<AVCaptureController>(*this, PositionOf(resource), sUseCamera);
    }
    // The GL texture has to exist before setup asks for its name and binds it.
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
    // The base class binds first; in the other order the new frame would land in whatever texture
    // was bound before.
    GLTexture::Bind(unit);
    if (fCapture) {
        fCapture->bufferToTexture();
    }
}

}  // namespace Vun
