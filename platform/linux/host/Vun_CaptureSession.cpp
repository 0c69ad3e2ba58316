/*
 * Finds V4L2 cameras that stream YUYV and turns their frames into RGBA images. ListDevices probes
 * the device nodes and gives each camera a position, SelectDevice picks from that list, and Start
 * settles a size with the driver, then maps and queues its buffers. From then on the buffers go
 * round: ReadFrame takes the filled ones, converts them and queues them again. A session runs
 * while fDevice is not negative, and Stop undoes whatever part of the setup was reached.
 */
#include "Vun_CaptureSession.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Vun {

namespace {

// Shared by the whole process and off until switched on. ListDevices looks at it; Start does not,
// and opens the device it is given either way.
std::atomic<bool> sCamerasEnabled{false};

// A signal can break off an ioctl with EINTR; the call is then repeated, so callers see only other
// failures.
int Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && EINTR == errno);
    return result;
}

std::uint8_t Clamp(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The name is filled in before the formats are checked, so it may be set although the result is
// false for want of YUYV.
bool IsStreamingCapture(int fd, std::string& name) {
    v4l2_capability caps{};
    if (0 != Ioctl(fd, VIDIOC_QUERYCAP, &caps) || !(caps.device_caps & V4L2_CAP_VIDEO_CAPTURE) ||
        !(caps.device_caps & V4L2_CAP_STREAMING)) {
        return false;
    }
    name.assign(reinterpret_cast<const char*>(caps.card), strnlen(reinterpret_cast<const char*>(caps.card),
                                                                  sizeof(caps.card)));
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver refuses the first index past its last format, which ends the loop.
    for (format.index = 0; 0 == Ioctl(fd, VIDIOC_ENUM_FMT, &format); ++format.index) {
        if (V4L2_PIX_FMT_YUYV == format.pixelformat) {
            return true;
        }
    }
    return false;
}

}  // namespace

void CaptureSession::SetCamerasEnabled(bool enabled) { sCamerasEnabled = enabled; }

bool CaptureSession::AreCamerasEnabled() { return sCamerasEnabled; }

std::vector<CaptureDevice> CaptureSession::ListDevices() {
    std::vector<CaptureDevice> devices;
    if (!sCamerasEnabled) {
        return devices;
    }
    for (int index = 0; index < 16; ++index) {
        char path[32];
        std::snprintf(path, sizeof(path), "/dev/video%d", index);
        const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A gap in the numbering does not end the search, as later numbers may still hold cameras.
        if (fd < 0) {
            continue;
        }
        CaptureDevice device;
        if (IsStreamingCapture(fd, device.fName)) {
            device.fPath = path;
            // The place counts accepted cameras, not node numbers: if video0 and video2 are
            // accepted and video1 is not, video2 gets index 1 and, without a hint in its name,
            // faces front.
            device.fPosition = PositionOf(device.fName, devices.size());
            devices.push_back(device);
        }
        close(fd);
    }
    return devices;
}

std::int64_t CaptureSession::PositionOf(const std::string& name, std::size_t index) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Front words are tried first, so a name holding both "front" and "rear" gives kFront.
    for (const char* front : {"front", "user"}) {
        if (lower.find(front) != std::string::npos) {
            return CaptureDevice::kFront;
        }
    }
    for (const char* back : {"rear", "back", "world"}) {
        if (lower.find(back) != std::string::npos) {
            return CaptureDevice::kBack;
        }
    }
    return 0 == index ? CaptureDevice::kBack : (1 == index ? CaptureDevice::kFront : CaptureDevice::kUnknown);
}

int CaptureSession::SelectDevice(const std::vector<CaptureDevice>& devices, std::int64_t position) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].fPosition == position) {
            return static_cast<int>(i);
        }
    }
    return devices.empty() ? -1 : 0;
}

void CaptureSession::ConvertYUYVToRGBA(const std::uint8_t* yuyv, std::size_t stride, std::uint32_t width,
                                       std::uint32_t height, std::uint8_t* rgba) {
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = yuyv + row * stride;
        std::uint8_t* out = rgba + static_cast<std::size_t>(row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            // Each pair of pixels shares its U and V.
            const std::uint8_t* pair = in + (x / 2) * 4;
            // Pixel 5 lies in the pair at byte 8: its Y is byte 10, with U at byte 9 and V at byte
            // 11.
            const int y = pair[(x % 2) * 2];
            const int u = pair[1] - 128;
            const int v = pair[3] - 128;
            // The factors are in 256ths. With Y 100, U 128 and V 228, u is 0 and v is 100: red is
            // 100 + 140 = 240, green 100 - 71 = 29, blue 100. Strong colours leave the range of a
            // byte, hence Clamp.
            out[0] = Clamp(y + ((359 * v) >> 8));
            out[1] = Clamp(y - ((88 * u + 183 * v) >> 8));
            out[2] = Clamp(y + ((454 * u) >> 8));
            out[3] = 255;
        }
    }
}

CaptureSession::~CaptureSession() { Stop(); }

bool CaptureSession::Start(const CaptureDevice& device, std::uint32_t width, std::uint32_t height) {
    Stop();
    const int fd = open(device.fPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Set before the first step that can fail, so that Stop closes the descriptor on the failure
    // path.
    fDevice = fd;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = width;
    format.fmt.pix.height = height;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    bool ok = 0 == Ioctl(fd, VIDIOC_S_FMT, &format) && V4L2_PIX_FMT_YUYV == format.fmt.pix.pixelformat &&
              format.fmt.pix.width > 0 && format.fmt.pix.height > 0;
    // The driver writes back the size it settled on, which may differ from the one asked; its
    // frames are laid out by this one.
    fWidth = format.fmt.pix.width;
    fHeight = format.fmt.pix.height;
    fStride = std::max(format.fmt.pix.bytesperline, fWidth * 2);
    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    ok = ok && 0 == Ioctl(fd, VIDIOC_REQBUFS, &request) && request.count > 0;
    for (std::uint32_t i = 0; ok && i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        ok = 0 == Ioctl(fd, VIDIOC_QUERYBUF, &buffer);
        void* start = ok ? mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset)
                         : MAP_FAILED;
        ok = ok && MAP_FAILED != start;
        if (ok) {
            // Recorded before it is queued, so that Stop unmaps it even if queuing fails.
            fBuffers.push_back({start, buffer.length});
            ok = 0 == Ioctl(fd, VIDIOC_QBUF, &buffer);
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ok && 0 == Ioctl(fd, VIDIOC_STREAMON, &type)) {
        return true;
    }
    Stop();
    return false;
}

// The device is opened without blocking, so VIDIOC_DQBUF fails once no filled buffer is left, and
// that ends the loop. Each usable frame overwrites the one before, which leaves the newest;
// without one, rgba stays as it was.
bool CaptureSession::ReadFrame(std::vector<std::uint8_t>& rgba) {
    bool got = false;
    while (fDevice >= 0) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (0 != Ioctl(fDevice, VIDIOC_DQBUF, &buffer)) {
            break;
        }
        // The last row needs no padding: at 640 by 480 with a stride of 1344, the least is 1344 *
        // 479 + 1280 = 645056 bytes. Shorter frames are dropped.
        if (buffer.index < fBuffers.size() && buffer.bytesused >= static_cast<std::size_t>(fStride) * (fHeight - 1) +
                                                                       fWidth * 2) {
            rgba.resize(static_cast<std::size_t>(fWidth) * fHeight * 4);
            ConvertYUYVToRGBA(static_cast<const std::uint8_t*>(fBuffers[buffer.index].start), fStride, fWidth,
                              fHeight, rgba.data());
            got = true;
        }
        // Handed back even when its frame was dropped, or the driver would run out of buffers to
        // fill.
        Ioctl(fDevice, VIDIOC_QBUF, &buffer);
    }
    return got;
}

bool CaptureSession::WaitFrame(std::vector<std::uint8_t>& rgba, int milliseconds) {
    pollfd readable{fDevice, POLLIN, 0};
    return fDevice >= 0 && poll(&readable, 1, milliseconds) > 0 && ReadFrame(rgba);
}

// Streaming ends before the buffers are unmapped and the device closed. A second call finds
// fDevice at -1 and does nothing more.
void CaptureSession::Stop() {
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
}

}  // namespace Vun
