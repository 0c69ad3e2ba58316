/*
 * Fetches the media library's factory table through HostModule, passing on any failure reason.
 */
#include "Vun_MediaModule.h"

#include "Vun_HostModule.h"

namespace Vun {

const MediaModule* OpenMediaModule(std::string* reason) {
    return static_cast<const MediaModule*>(HostModule::Open("libkestro_media.so", "kestro_media_module", reason));
}

} // namespace Vun
