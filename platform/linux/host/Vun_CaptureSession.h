// A V4L2 camera streaming YUYV frames through memory-mapped buffers, and the
// list of cameras it chooses from. The camera texture shows one; the photo
// and video pickers capture from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vun {

struct CaptureDevice {
    enum Position { kUnknown = 0, kBack = 1, kFront = 2 };

    std::string fPath;  // "/dev/videoN"
    std::string fName;  // the driver's card name
    std::int64_t fPosition = kUnknown;
};

class CaptureSession {
public:
    // Whether cameras are used at all: a headless host keeps them out, so
    // a run shows the same on every machine.
    static void SetCamerasEnabled(bool enabled);
    static bool AreCamerasEnabled();

    // The devices that capture video as a stream in YUYV, in their order;
    // none while cameras are not enabled.
    static std::vector<CaptureDevice> ListDevices();
    // Which way a camera faces by its name ("front", "user", "rear",
    // "back", "world"); else by its place among the cameras: the first
    // faces back, the second front.
    static std::int64_t PositionOf(const std::string& name, std::size_t index);
    // The first device facing that way, else the first one (the default
    // camera); -1 when there is none.
    static int SelectDevice(const std::vector<CaptureDevice>& devices, std::int64_t position);
    // YUYV rows (two pixels in four bytes, stride bytes a row, which may be
    // more than width * 2) to tightly packed RGBA.
    static void ConvertYUYVToRGBA(const std::uint8_t* yuyv, std::size_t stride, std::uint32_t width,
                                  std::uint32_t height, std::uint8_t* rgba);

    CaptureSession() = default;
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Opens the device and starts streaming at the size nearest the one
    // asked; false (and nothing open) when it cannot.
    bool Start(const CaptureDevice& device, std::uint32_t width, std::uint32_t height);
    bool IsRunning() const { return fDevice >= 0; }
    std::uint32_t Width() const { return fWidth; }
    std::uint32_t Height() const { return fHeight; }
    // The newest frame since the last call, as RGBA; false when none came.
    bool ReadFrame(std::vector<std::uint8_t>& rgba);
    // Waits up to the time for a frame.
    bool WaitFrame(std::vector<std::uint8_t>& rgba, int milliseconds);
    void Stop();

private:
    struct Buffer {
        void* start;
        std::size_t length;
    };
    int fDevice = -1;
    std::vector<Buffer> fBuffers;
    std::uint32_t fWidth = 0;
    std::uint32_t fHeight = 0;
    std::uint32_t fStride = 0;
};

}  // namespace Vun
