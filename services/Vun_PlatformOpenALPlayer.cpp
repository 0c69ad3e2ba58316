#include "Vun_PlatformOpenALPlayer.h"

namespace Vun {

namespace {

PlatformOpenALPlayer* sInstance = nullptr;
int sUsers = 0;
int sPlaybackFrequency = 0;

} // namespace

PlatformOpenALPlayer* PlatformOpenALPlayer::RetainInstance() {
    if (!sInstance) {
        sInstance = new PlatformOpenALPlayer();
    }
    ++sUsers;
    return sInstance;
}

void PlatformOpenALPlayer::ReleaseInstance() {
    if (--sUsers <= 0) {
        delete sInstance;
        sInstance = nullptr;
        sUsers = 0;
    }
}

PlatformOpenALPlayer* PlatformOpenALPlayer::GetInstance() {
    return sInstance;
}

void PlatformOpenALPlayer::SetPlaybackFrequency(int hertz) {
    sPlaybackFrequency = hertz;
}

} // namespace Vun
