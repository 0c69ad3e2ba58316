/*
 * Forwards each call to an encoder made by the media module, so FFmpeg is reached only through
 * that module; without an encoder, AddFrame and Finish answer false.
 */
#include "Vun_VideoFileWriter.h"

#include "Vun_MediaModule.h"

namespace Vun {

bool VideoFileWriter::Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error) {
    std::string reason;
    const MediaModule* module = OpenMediaModule(&reason);
    if (!module) {
        // Drops the encoder of an earlier Open too, so later AddFrame calls cannot go on writing
        // the previous video.
        fEncoder.reset();
        if (error) {
            *error = "videos cannot be written (" + reason + ")";
        }
        return false;
    }
    // A writer opened again starts afresh (what it had is dropped).
    fEncoder = module->newVideoEncoder();
    return fEncoder->Open(path, width, height, framesPerSecond, error);
}

bool VideoFileWriter::AddFrame(const std::vector<std::uint8_t>& rgba, double seconds) {
    return fEncoder && fEncoder->AddFrame(rgba, seconds);
}

bool VideoFileWriter::Finish() {
    return fEncoder && fEncoder->Finish();
}

} // namespace Vun
