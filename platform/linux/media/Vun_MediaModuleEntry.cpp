// The media module's entry point: the engine finds it with dlsym when it
// opens the module (see Vun_HostModule.h).
#include "Vun_FFmpegMedia.h"
#include "Vun_MediaModule.h"

namespace Vun {

namespace {

std::unique_ptr<VideoFileEncoder> NewVideoEncoder() {
    return std::make_unique<FFmpegVideoWriter>();
}

const MediaModule kMediaModule = {&FFmpegVideoDecoder::Open, &FFmpegVideoDecoder::ProbeDurationSeconds,
                                  &FFmpegAudioDecoder::Open, &OpenFFmpegSoundFile, &NewVideoEncoder};

} // namespace

} // namespace Vun

extern "C" __attribute__((visibility("default"))) const Vun::MediaModule* kestro_media_module() {
    return &Vun::kMediaModule;
}
