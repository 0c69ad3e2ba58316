// Writes RGBA frames as an MPEG-4 video in an MP4 file, at a fixed frame
// rate: the camera's recordings. The video is written beside its file's name
// and takes that name when it is finished, whole.
//
//   VideoFileWriter writer;
//   if (writer.Open(path, 640, 480, 30)) {
//       writer.AddFrame(rgba, 0.0);  // width * height * 4 bytes, top row first
//       ok = writer.Finish();
//   }
#pragma once

#include "Vun_File.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace Vun {

class VideoFileWriter {
public:
    VideoFileWriter() = default;
    // Unfinished, the file is removed.
    ~VideoFileWriter();
    VideoFileWriter(const VideoFileWriter&) = delete;
    VideoFileWriter& operator=(const VideoFileWriter&) = delete;

    // width and height even; false (with the reason) when no file is open.
    bool Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error = nullptr);
    // The frame shows from the time (seconds from the start) until the next
    // one; a frame not later than the last by a frame's time is dropped.
    bool AddFrame(const std::vector<std::uint8_t>& rgba, double seconds);
    // Writes what is left and closes the file; false when anything failed.
    bool Finish();

private:
    bool Drain();
    // With keep, the file takes its name; false when that failed.
    bool Close(bool keep);

    std::string fPath;
    Vun_SafeFile fTarget;
    int fWidth = 0;
    int fHeight = 0;
    int fFramesPerSecond = 0;
    std::int64_t fFrames = 0;
    std::int64_t fLastTime = -1;
    bool fFailed = false;
    AVFormatContext* fFormat = nullptr;
    AVCodecContext* fEncoder = nullptr;
    AVStream* fStream = nullptr;
    AVFrame* fFrame = nullptr;
    AVPacket* fPacket = nullptr;
    SwsContext* fScaler = nullptr;
};

} // namespace Vun
