/*
 * Opens decoders through the media module and plays a video's sound as a stream on the OpenAL
 * player's mixer. VideoSound::Open retains the player, has the decoder resample to the mixer's
 * frequency and hands it over as a stream; the destructor undoes this. The playing flag records
 * what the video last asked for, apart from whether a voice exists, and Seek relies on that
 * difference.
 */
#include "Vun_VideoSound.h"

#include "Vun_Log.h"
#include "Vun_MediaModule.h"
#include "Vun_PlatformOpenALPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// Rounds to the nearest millisecond: 1.25 gives 1250. Negative, infinite and NaN times give 0,
// since llround has no defined result for non-finite values.
int64_t Milliseconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 ? std::llround(seconds * 1000.0) : 0;
}

} // namespace

// ----------------------------------------------------------------------------
// Decoding

std::unique_ptr<VideoAudioDecoder> VideoAudioDecoder::Open(const std::string& location, bool remote, int rate,
                                                           std::string* error) {
    std::string reason;
    const MediaModule* module = OpenMediaModule(&reason);
    if (!module) {
        if (error) {
            *error = "'" + location + "': its sound cannot be decoded (" + reason + ")";
        }
        return nullptr;
    }
    return module->openAudio(location, remote, rate, error);
}

std::unique_ptr<AudioSampleSource> OpenMediaSoundFile(const char* path) {
    const MediaModule* module = OpenMediaModule();
    return module ? module->openSoundFile(path) : nullptr;
}

// ----------------------------------------------------------------------------
// Playing

std::unique_ptr<VideoSound> VideoSound::Open(const std::string& location, bool remote) {
    // Sound plays only where the game has its player: a game started
    // without sound shows its videos silently.
    if (!PlatformOpenALPlayer::GetInstance()) {
        return nullptr;
    }
    PlatformOpenALPlayer* player = PlatformOpenALPlayer::RetainInstance();
    std::string error;
    std::unique_ptr<VideoAudioDecoder> decoder;
    if (player->Initialize()) {
        decoder = VideoAudioDecoder::Open(location, remote, static_cast<int>(player->GetMixer().GetFrequency()),
                                          &error);
    }
    // Read before the decoder is handed over; if LoadStream then fails, it is only tested for
    // null, never followed.
    const VideoAudioDecoder* source = decoder.get();
    AudioMixerData* stream = decoder ? player->LoadStream(std::move(decoder), location) : nullptr;
    if (!stream) {
        // A player that fails to initialize leaves both empty, so nothing is logged.
        if (source || !error.empty()) {
            Vun_LogPrintf("WARNING: video: %s; it plays without sound\n",
                          error.empty() ? player->GetLastError().c_str() : error.c_str());
        }
        PlatformOpenALPlayer::ReleaseInstance();
        return nullptr;
    }
    return std::unique_ptr<VideoSound>(new VideoSound(player, stream, source));
}

VideoSound::~VideoSound() {
    Stop();
    // The stream goes after its voice is halted, and the player is released last because both
    // steps use it.
    fPlayer->Dispose(fStream);
    PlatformOpenALPlayer::ReleaseInstance();
}

AudioMixer::VoiceState VideoSound::GetState() const { return fPlayer->GetMixer().GetVoiceState(fStream); }

void VideoSound::Play(double seconds) {
    // Set even if no voice is obtained, so a later Seek tries again.
    fPlaying = true;
    AudioMixer& mixer = fPlayer->GetMixer();
    if (!mixer.PlayVoice(fStream, Milliseconds(seconds), Volume()) && !fWarned) {
        Vun_LogPrintf("WARNING: video: %s; it plays without sound\n", mixer.GetLastError().c_str());
        fWarned = true;
    }
}

void VideoSound::Pause() {
    fPlaying = false;
    fPlayer->GetMixer().PauseVoice(fStream, true);
}

void VideoSound::Seek(double seconds) {
    if (GetState() != AudioMixer::VoiceState::kNone) {
        fPlayer->GetMixer().SeekData(fStream, Milliseconds(seconds));
    } else if (fPlaying) {
        // The voice is gone but the video still plays, so a new one starts there; after Pause or
        // Stop nothing starts.
        Play(seconds);
    }
}

void VideoSound::Stop() {
    fPlaying = false;
    fPlayer->GetMixer().HaltVoice(fStream);
}

void VideoSound::SetMuted(bool muted) {
    // Play reads this through Volume, so muting without a voice still holds for the next one.
    fMuted = muted;
    fPlayer->GetMixer().SetVoiceVolume(fStream, Volume());
}

} // namespace Vun
