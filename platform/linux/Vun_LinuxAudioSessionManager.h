// The Linux audio session: no system session to negotiate with, so the base
// behaviour holds (always active), plus a small table of typed session
// properties that scripts read and write: the preferred hardware sample rate
// "hwsr" (which the player hands to OpenAL as its output frequency), the mix
// category "acat" and the mixing flags.
#pragma once

#include <map>

#include "Vun_AudioSessionManager.h"

namespace Vun {

class LinuxAudioSessionManager : public AudioSessionManager {
public:
    static constexpr uint32_t kPreferredSampleRate = AudioSessionCode("hwsr");

    LinuxAudioSessionManager();

    PropertyType GetPropertyType(uint32_t code) const override;
    bool SetProperty(uint32_t code, PropertyType type, double value) override;
    bool GetProperty(uint32_t code, PropertyType type, double* value) const override;

private:
    std::map<uint32_t, double> fProperties;
};

} // namespace Vun
