// A video's sound: decoded and resampled from files written here with a sine
// tone, and played on the game's sound player rendered by the test, in step
// with the picture on a virtual clock.
#include "audio_session_fixture.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vun_File.h"
#include "Vun_HostRunLoop.h"
#include "Vun_VideoDecoder.h"
#include "Vun_VideoSound.h"
#include "video_files.h"

namespace {

using Vun::VideoAudioDecoder;
using Vun::VideoPlayback;

constexpr int kRate = 44100;
// Six frames at 8 a second: 0.75 s.
const std::vector<VideoFiles::Rgb> kSixFrames = VideoFiles::RedGreenBlue(2);

// Upward zero crossings of one channel of interleaved samples.
int RisingCrossings(const std::vector<int16_t>& samples, int channels) {
    int count = 0;
    for (size_t i = channels; i < samples.size(); i += channels) {
        count += samples[i - channels] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    return count;
}

int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t sample : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

std::string MakeFolder() { return Vun_MakeTempDirectory("/tmp/kestro-videosound-XXXXXX"); }

TEST(VideoAudioDecoderTest, DecodesTheToneAtTheMixersRateWithItsLengthAndPitch) {
    const std::string folder = MakeFolder();
    struct Case {
        int rate;
        int channels;
    };
    for (const Case c : {Case{22050, 1}, Case{48000, 2}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const std::string clip = folder + "/tone.mkv";
        ASSERT_TRUE(VideoFiles::WriteColours(clip, kSixFrames, 8, 32, 24, {440.0, c.rate, c.channels}));
        std::string error;
        auto decoder = VideoAudioDecoder::Open(clip, false, kRate, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(c.channels, decoder->GetChannels());
        EXPECT_EQ(kRate, decoder->GetSampleRate());

        std::vector<int16_t> all;
        std::vector<int16_t> piece(1000 * c.channels);
        while (size_t frames = decoder->Read(piece.data(), 1000)) {
            all.insert(all.end(), piece.begin(), piece.begin() + frames * c.channels);
        }
        const int64_t frames = static_cast<int64_t>(all.size()) / c.channels;
        EXPECT_NEAR(0.75 * kRate, frames, 64);
        EXPECT_EQ(frames, decoder->GetPosition());
        EXPECT_NEAR(440 * 0.75, RisingCrossings(all, c.channels), 2);
        EXPECT_NEAR(16384, Peak(all), 600);

        // From the middle: the rest of the tone, from exactly there.
        ASSERT_TRUE(decoder->Seek(kRate / 2));
        EXPECT_EQ(kRate / 2, decoder->GetPosition());
        std::vector<int16_t> rest;
        while (size_t read = decoder->Read(piece.data(), 1000)) {
            rest.insert(rest.end(), piece.begin(), piece.begin() + read * c.channels);
        }
        EXPECT_NEAR(0.25 * kRate, static_cast<double>(rest.size()) / c.channels, 64);
        EXPECT_NEAR(440 * 0.25, RisingCrossings(rest, c.channels), 2);
        // sin(2 pi 440 t) at t = 0.5 s starts a rising half wave from 0.
        EXPECT_NEAR(0, rest[0], 600);
        EXPECT_GT(rest[10 * c.channels], 0);
    }
    Vun_DeleteDirectory(folder.c_str());
}

TEST(VideoAudioDecoderTest, AVideoWithoutSoundHasNoneAndNoFault) {
    const std::string folder = MakeFolder();
    const std::string silent = folder + "/silent.mkv";
    ASSERT_TRUE(VideoFiles::WriteColours(silent, kSixFrames));
    std::string error = "untouched";
    EXPECT_FALSE(VideoAudioDecoder::Open(silent, false, kRate, &error));
    EXPECT_EQ("", error);
    EXPECT_FALSE(VideoAudioDecoder::Open(folder + "/missing.mkv", false, kRate, &error));
    EXPECT_NE(std::string::npos, error.find("missing.mkv"));
    Vun_DeleteDirectory(folder.c_str());
}

// The playback on a run loop, the game's sound player rendered by the test:
// each step is one 60 Hz frame of the clock, the loop's turn, then that
// frame's sound.
class VideoSoundTest : public AudioTest::AudioFixture {
protected:
    void SetUp() override {
        AudioTest::AudioFixture::SetUp();
        if (OnTheMixerThread()) {
            Vun::PlatformOpenALPlayer::SetOutput(Vun::PlatformOpenALPlayer::Output::kDevice);
        }
        fClip = root.Path() + "/tone.mkv";
        ASSERT_TRUE(VideoFiles::WriteColours(fClip, kSixFrames, 8, 32, 24, {440.0, 22050, 1}));
        fPlayback = std::make_unique<VideoPlayback>(fLoop, [this](VideoPlayback::Change change) {
            fEnded = fEnded || change == VideoPlayback::Change::kEnded;
        });
        fPlayback->Load(fClip, false);
        fLoop.RunOnce();
        ASSERT_EQ(VideoPlayback::Status::kReady, fPlayback->GetStatus());
        ASSERT_TRUE(fPlayback->HasAudioTrack());
        ASSERT_NE(nullptr, fPlayback->GetSound());
    }
    void TearDown() override {
        fPlayback.reset();
        AudioTest::AudioFixture::TearDown();
    }

    virtual bool OnTheMixerThread() const { return false; }

    // The sound of the last step: 735 stereo frames, rendered in pieces of
    // the mixer's update period.
    std::vector<int16_t> Step(int frames) {
        std::vector<int16_t> out(2 * kRate / 60);
        Vun::AudioMixer& mixer = Player().GetMixer();
        for (int i = 0; i < frames; ++i) {
            clock.AdvanceMicroseconds(1e6 / 60.0);
            fLoop.RunOnce();
            for (int piece = 0; piece < 7; ++piece) {
                mixer.Render(out.data() + piece * 2 * 105, 105);
                mixer.Update();
            }
        }
        return out;
    }
    // The last frames of several steps.
    std::vector<int16_t> Listen(int frames) {
        std::vector<int16_t> heard;
        for (int i = 0; i < frames; ++i) {
            const std::vector<int16_t> step = Step(1);
            heard.insert(heard.end(), step.begin(), step.end());
        }
        return heard;
    }
    int Channel() { return fPlayback->GetSound()->GetChannel(); }
    ALint SourceState() {
        ALint state = 0;
        alGetSourcei(Player().GetMixer().GetSource(Channel()), AL_SOURCE_STATE, &state);
        return state;
    }

    Vun::HostRunLoop fLoop;
    std::string fClip;
    std::unique_ptr<VideoPlayback> fPlayback;
    bool fEnded = false;
};

TEST_F(VideoSoundTest, TheToneIsHeardWhilePlayingAndNotWhenMutedOrPaused) {
    EXPECT_EQ(-1, Channel()) << "nothing plays before play";
    fPlayback->Play();
    const int channel = Channel();
    ASSERT_GE(channel, 0);
    EXPECT_EQ(AL_PLAYING, SourceState());
    EXPECT_EQ(1, Player().IsPlayingChannel(channel));
    Step(3);
    std::vector<int16_t> heard = Listen(6);  // 0.1 s
    EXPECT_NEAR(44, RisingCrossings(heard, 2), 3);
    EXPECT_GT(Peak(heard), 4000);

    fPlayback->SetAudioTracksEnabled(false);
    EXPECT_EQ(0.0f, Player().GetVolumeChannel(channel));
    Step(2);
    EXPECT_LT(Peak(Listen(6)), 100);
    fPlayback->SetAudioTracksEnabled(true);
    EXPECT_EQ(1.0f, Player().GetVolumeChannel(channel));
    Step(2);
    EXPECT_GT(Peak(Listen(6)), 4000);

    fPlayback->Pause();
    EXPECT_EQ(AL_PAUSED, SourceState());
    EXPECT_EQ(1, Player().IsPausedChannel(channel));
    Step(2);
    EXPECT_LT(Peak(Listen(6)), 100);
    fPlayback->Play();
    EXPECT_EQ(channel, Channel());
    EXPECT_EQ(AL_PLAYING, SourceState());
    Step(2);
    EXPECT_GT(Peak(Listen(6)), 4000);
}

TEST_F(VideoSoundTest, TheSoundEndsWithTheVideoAndGoesWithIt) {
    fPlayback->SetAudioTracksEnabled(false);
    fPlayback->Play();
    const int channel = Channel();
    ASSERT_GE(channel, 0);
    Step(50);
    ASSERT_TRUE(fEnded);
    EXPECT_EQ(-1, Channel());
    EXPECT_EQ(0, Player().CountAllUsedChannels());
    EXPECT_EQ(1.0f, Player().GetVolumeChannel(channel)) << "the channel's next sound is not muted";

    // Played again from the start, then the object goes while it plays.
    fPlayback->Seek(0.0);
    fPlayback->Play();
    ASSERT_GE(Channel(), 0);
    Step(5);
    EXPECT_EQ(1, Player().CountAllUsedChannels());
    fPlayback.reset();
    EXPECT_EQ(0, Player().CountAllUsedChannels());
    EXPECT_LT(Peak(Step(3)), 100);
}

TEST_F(VideoSoundTest, AfterAnInterruptionTheSoundCatchesUpWithThePicture) {
    fPlayback->Play();
    Step(6);
    const int channel = Channel();
    Player().BeginInterruption();
    EXPECT_EQ(1, Player().IsPausedChannel(channel));
    Step(12);  // the picture moves on, the sound does not
    EXPECT_EQ(1, Player().IsPausedChannel(channel));
    Player().EndInterruption();
    EXPECT_EQ(1, Player().IsPlayingChannel(channel));

    clock.AdvanceMicroseconds(1e6 / 60.0);
    fLoop.RunOnce();
    // Put back at the picture's time, with the stream's first buffers
    // (4 of 8192 bytes of mono) decoded ahead.
    const auto* decoder = fPlayback->GetSound()->GetDecoder();
    const int64_t at = std::llround(fPlayback->GetCurrentTime() * 1000.0) * kRate / 1000;
    EXPECT_EQ(at + 4 * 4096, decoder->GetPosition());
    EXPECT_GT(Peak(Step(3)), 4000);
}

// A sound played while the game's sound is interrupted (as by a full-screen
// movie) waits, then starts where the picture is.
TEST_F(VideoSoundTest, PlayedDuringAnInterruptionItStartsWhenItEnds) {
    Player().BeginInterruption();
    fPlayback->Play();
    EXPECT_EQ(-1, Channel());
    Step(6);
    EXPECT_EQ(-1, Channel());
    Player().EndInterruption();
    Step(1);
    ASSERT_GE(Channel(), 0);
    EXPECT_EQ(AL_PLAYING, SourceState());
    EXPECT_GT(Peak(Step(3)), 4000);
}

// As in a window: the mixer thread refills the stream and finishes its
// channel while the video is driven from the main thread.
class VideoSoundOnTheMixerThread : public VideoSoundTest {
protected:
    bool OnTheMixerThread() const override { return true; }
};

TEST_F(VideoSoundOnTheMixerThread, PlaysOutWhileTheVideoIsDriven) {
    fPlayback->Play();
    ASSERT_GE(Channel(), 0);
    for (int i = 0; i < 20; ++i) {
        fPlayback->SetAudioTracksEnabled(i % 2 == 0);
        fPlayback->Pause();
        fPlayback->Seek(0.05 * i);
        fPlayback->Play();
        std::this_thread::yield();
    }
    // Played out by the mixer thread (the picture's clock stands still).
    while (Channel() >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0, Player().CountAllUsedChannels());
    fPlayback.reset();
}

} // namespace
