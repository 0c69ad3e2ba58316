// Writes RGBA frames as an MPEG-4 video in an MP4 file, at a fixed frame
// rate: the camera's recordings. FFmpeg's encoder is in the media module,
// opened when the first video is written. The video is written beside its file's name
// and takes that name when it is finished, whole.
//
//   VideoFileWriter writer;
//   if (writer.Open(path, 640, 480, 30)) {
//       writer.AddFrame(rgba, 0.0);  // width * height * 4 bytes, top row first
//       ok = writer.Finish();
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

// The media module's side of a VideoFileWriter (the same calls).
class VideoFileEncoder {
public:
    virtual ~VideoFileEncoder() = default;
    virtual bool Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error) = 0;
    virtual bool AddFrame(const std::vector<std::uint8_t>& rgba, double seconds) = 0;
    virtual bool Finish() = 0;
};

class VideoFileWriter {
public:
    VideoFileWriter() = default;
    // Unfinished, the file is removed.
    ~VideoFileWriter() = default;
    VideoFileWriter(const VideoFileWriter&) = delete;
    VideoFileWriter& operator=(const VideoFileWriter&) = delete;

    // width and height even; false (with the reason) when no file is open
    // (the media module cannot be opened among them).
    bool Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error = nullptr);
    // The frame shows from the time (seconds from the start) until the next
    // one; a frame not later than the last by a frame's time is dropped.
    bool AddFrame(const std::vector<std::uint8_t>& rgba, double seconds);
    // Writes what is left and closes the file; false when anything failed.
    bool Finish();

private:
    std::unique_ptr<VideoFileEncoder> fEncoder;
};

} // namespace Vun
