// A video's sound: decoded and resampled from files written here with a sine
// tone, and played on the game's sound player rendered by the test, in step
// with the picture on a virtual clock.
#include "audio_session_fixture.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vun_File.h"
#include "Vun_HostRunLoop.h"
#include "Vun_VideoDecoder.h"
#include "Vun_VideoSound.h"
#include "aac_files.h"
#include "video_files.h"

namespace VideoSoundTests {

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

// A sound at a rate the mixer does not play is refused when it opens, as a
// video's sound and as a sound file: resampled to the mixer's rate, each of
// its frames would make gigabytes.
TEST(VideoAudioDecoderTest, ASoundAtARateTheMixerDoesNotPlayIsRefused) {
    const std::string folder = MakeFolder();
    struct Case {
        const char* file;
        const char* container;
        const char* codec;
        int rate;
    };
    for (const Case c : {Case{"slow.mka", "matroska", "flac", 1}, Case{"slow.m4a", "ipod", "alac", 1},
                         Case{"slower.m4a", "ipod", "alac", 7999}}) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + "/" + c.file;
        ASSERT_TRUE(AacFiles::WriteLosslessTone(path, c.container, c.codec, 100.0 / c.rate, 0.1, c.rate));
        for (const int rate : {kRate, 0}) {
            std::string error;
            EXPECT_FALSE(VideoAudioDecoder::Open(path, false, rate, &error));
            if (rate != 0 || std::string(c.container) != "matroska") {
                // (Matroska is no sound file's container.)
                EXPECT_NE(std::string::npos, error.find("sample rate of " + std::to_string(c.rate) + " Hz"))
                    << error;
            }
        }
    }
    Vun_DeleteDirectory(folder.c_str());
}

// Only a sound file's containers open as a sound file: a playlist naming
// other files (or itself) is none, nor is a video container.
TEST(VideoAudioDecoderTest, ASoundFileOpensOnlyAsASoundContainer) {
    const std::string folder = MakeFolder();
    ASSERT_TRUE(AacFiles::WriteTone(folder + "/tone.m4a", "ipod", 0.25));
    ASSERT_TRUE(AacFiles::WriteLosslessTone(folder + "/tone.mka", "matroska", "flac", 0.25, 440.0, 44100));
    const std::string playlist = folder + "/playlist.m4a";
    FILE* f = std::fopen(playlist.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ntone.m4a\n#EXT-X-ENDLIST\n", f);
    std::fclose(f);
    EXPECT_TRUE(Vun::OpenMediaSoundFile((folder + "/tone.m4a").c_str()));
    EXPECT_FALSE(Vun::OpenMediaSoundFile(playlist.c_str()));
    EXPECT_FALSE(Vun::OpenMediaSoundFile((folder + "/tone.mka").c_str()));
    std::string error;
    EXPECT_TRUE(VideoAudioDecoder::Open(folder + "/tone.mka", false, kRate, &error)) << "a video's sound: " << error;
    EXPECT_FALSE(VideoAudioDecoder::Open(playlist, false, kRate, &error));
    Vun_DeleteDirectory(folder.c_str());
}

// An ADTS stream whose frames go from two channels to one (ADTS says the
// channels in each frame's header): each frame is resampled as the channels
// it has. Read as two, the mono frames gave the resampler a plane that is not
// there, and the two sides of the sound differed (or the read crashed).
TEST(VideoAudioDecoderTest, FramesWhoseChannelsChangeMidwayAreResampledAsTheyAre) {
    const std::string folder = MakeFolder();
    ASSERT_TRUE(AacFiles::WriteTone(folder + "/stereo.aac", "adts", 0.25, 440.0, kRate, 2));
    ASSERT_TRUE(AacFiles::WriteTone(folder + "/mono.aac", "adts", 0.5, 440.0, kRate, 1));
    std::string bytes;
    for (const char* name : {"/stereo.aac", "/mono.aac"}) {
        std::string part;
        ASSERT_TRUE(Vun_ReadRegularFile((folder + name).c_str(), size_t(1) << 20, part, nullptr));
        bytes += part;
    }
    const std::string path = folder + "/change.aac";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    std::unique_ptr<Vun::AudioSampleSource> sound = Vun::OpenMediaSoundFile(path.c_str());
    ASSERT_TRUE(sound);
    ASSERT_EQ(2, sound->GetChannels());
    std::vector<int16_t> samples;
    int16_t piece[2 * 1024];
    for (size_t got; (got = sound->Read(piece, 1024)) > 0;) {
        samples.insert(samples.end(), piece, piece + 2 * got);
    }
    // The mono part (from 0.3 s on, past the stereo part and the encoders'
    // delay) is alike on both sides and plays to its end.
    const size_t frames = samples.size() / 2;
    EXPECT_GT(frames, static_cast<size_t>(0.7 * kRate));
    size_t differing = 0, last = 0;
    for (size_t i = static_cast<size_t>(0.3 * kRate); i < frames; ++i) {
        if (samples[2 * i] != samples[2 * i + 1]) { ++differing; last = i; }
    }
    EXPECT_EQ(0u, differing) << "of " << frames << ", the last at " << last;
    EXPECT_GT(Peak(samples), 8000);
    Vun_DeleteDirectory(folder.c_str());
}

// FLAC's frames at 44.1 kHz hold 4608 samples: each is resampled in pieces,
// and the pieces join without a step.
TEST(VideoAudioDecoderTest, LongFramesResampleInPiecesThatJoin) {
    const std::string folder = MakeFolder();
    const std::string path = folder + "/tone.mka";
    ASSERT_TRUE(AacFiles::WriteLosslessTone(path, "matroska", "flac", 0.5, 440.0, 44100));
    for (const int rate : {22050, 48000}) {
        SCOPED_TRACE(rate);
        std::string error;
        auto decoder = VideoAudioDecoder::Open(path, false, rate, &error);
        ASSERT_TRUE(decoder) << error;
        std::vector<int16_t> samples;
        int16_t piece[512];
        size_t got;
        while ((got = decoder->Read(piece, 512)) > 0) {
            samples.insert(samples.end(), piece, piece + got);
        }
        EXPECT_NEAR(0.5 * rate, static_cast<double>(samples.size()), 64);
        EXPECT_NEAR(440 * 0.5, RisingCrossings(samples, 1), 2);
        // A half-scale sine moves at most 2 pi 440 / rate * 16384 a sample.
        const double slope = 2.0 * M_PI * 440.0 / rate * 16384.0;
        int steepest = 0;
        for (size_t i = 1; i < samples.size(); ++i) {
            steepest = std::max(steepest, std::abs(samples[i] - samples[i - 1]));
        }
        EXPECT_LT(steepest, slope * 1.3);
    }
    Vun_DeleteDirectory(folder.c_str());
}

// The playback on a run loop, the game's sound player rendered by the test:
// each step is one 60 Hz frame of the clock, the loop's turn, then that
// frame's sound.
class VideoSoundTest : public AudioTest::AudioFixture {
protected:
    void SetUp() override {
        AudioTest::AudioFixture::SetUp();
        Vun::PlatformOpenALPlayer::SetOutput(Output());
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

    // Where the player's sound goes: rendered by Step here by default.
    virtual Vun::PlatformOpenALPlayer::Output Output() const { return Vun::PlatformOpenALPlayer::Output::kManual; }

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
    Vun::AudioMixer::VoiceState State() { return fPlayback->GetSound()->GetState(); }
    float Volume() { return Player().GetMixer().GetVoiceVolume(fPlayback->GetSound()->GetStream()); }

    Vun::HostRunLoop fLoop;
    std::string fClip;
    std::unique_ptr<VideoPlayback> fPlayback;
    bool fEnded = false;
};

using Voice = Vun::AudioMixer::VoiceState;

TEST_F(VideoSoundTest, TheToneIsHeardWhilePlayingAndNotWhenMutedOrPaused) {
    EXPECT_EQ(Voice::kNone, State()) << "nothing plays before play";
    fPlayback->Play();
    EXPECT_EQ(Voice::kPlaying, State());
    EXPECT_EQ(0, Player().CountAllUsedChannels()) << "the game's channels stay free";
    Step(3);
    std::vector<int16_t> heard = Listen(6);  // 0.1 s
    EXPECT_NEAR(44, RisingCrossings(heard, 2), 3);
    EXPECT_GT(Peak(heard), 4000);

    fPlayback->SetAudioTracksEnabled(false);
    EXPECT_EQ(0.0f, Volume());
    Step(2);
    EXPECT_LT(Peak(Listen(6)), 100);
    fPlayback->SetAudioTracksEnabled(true);
    EXPECT_EQ(1.0f, Volume());
    Step(2);
    EXPECT_GT(Peak(Listen(6)), 4000);

    fPlayback->Pause();
    EXPECT_EQ(Voice::kPaused, State());
    Step(2);
    EXPECT_LT(Peak(Listen(6)), 100);
    fPlayback->Play();
    EXPECT_EQ(Voice::kPlaying, State());
    Step(2);
    EXPECT_GT(Peak(Listen(6)), 4000);
}

TEST_F(VideoSoundTest, TheSoundEndsWithTheVideoAndGoesWithIt) {
    fPlayback->SetAudioTracksEnabled(false);
    fPlayback->Play();
    Step(50);
    ASSERT_TRUE(fEnded);
    EXPECT_EQ(Voice::kNone, State());

    // Played again from the start, still muted, then the object goes while
    // it plays.
    fPlayback->SetAudioTracksEnabled(true);
    fPlayback->Seek(0.0);
    fPlayback->Play();
    EXPECT_EQ(Voice::kPlaying, State());
    EXPECT_GT(Peak(Step(5)), 4000);
    fPlayback.reset();
    EXPECT_LT(Peak(Step(3)), 100);
}

// What the game does with its own sound never reaches the video's: the
// tone plays on, at its pitch, through each of these.
TEST_F(VideoSoundTest, TheGamesSoundCallsLeaveItPlaying) {
    Vun::PlatformOpenALPlayer::Sound* blip = Player().LoadSound(Resource("blip.wav").c_str());
    ASSERT_NE(nullptr, blip);
    const struct {
        const char* name;
        std::function<void(Vun::PlatformOpenALPlayer&)> act;
        std::function<void(Vun::PlatformOpenALPlayer&)> undo;
    } cases[] = {
        {"all channels halted", [](auto& p) { p.HaltChannel(-1); }, nullptr},
        {"all channels paused", [](auto& p) { p.PauseChannel(-1); }, nullptr},
        {"all channels silenced", [](auto& p) { p.SetVolumeChannel(-1, 0.0f); },
         [](auto& p) { p.SetVolumeChannel(-1, 1.0f); }},
        {"all channels faded out", [](auto& p) { p.FadeOutChannel(-1, 10); }, nullptr},
        {"all channels reserved", [](auto& p) { p.ReserveChannels(32); }, [](auto& p) { p.ReserveChannels(0); }},
        {"a sound on every channel",
         [blip](auto& p) {
             for (int channel = 0; channel < 32; ++channel) {
                 p.PlayChannelTimed(channel, blip, 0, -1);
             }
         },
         nullptr},
        // As around a full-screen movie.
        {"the game's sound interrupted", [](auto& p) { p.BeginInterruption(); }, [](auto& p) { p.EndInterruption(); }},
    };
    fPlayback->Play();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fPlayback->Seek(0.0);
        Step(2);
        c.act(Player());
        Step(2);
        EXPECT_EQ(Voice::kPlaying, State());
        const std::vector<int16_t> heard = Listen(6);
        EXPECT_NEAR(44, RisingCrossings(heard, 2), 3);
        EXPECT_GT(Peak(heard), 4000);
        if (c.undo) {
            c.undo(Player());
        }
    }
}

// An interruption leaves the video's sound as the video has it; the
// runtime's suspension silences it and gives it back as it was, a paused
// sound paused.
TEST_F(VideoSoundTest, InterruptionsAndSuspensionKeepItsPlayingOrPausedState) {
    const struct {
        const char* name;
        std::function<void(Vun::PlatformOpenALPlayer&)> begin;
        std::function<void(Vun::PlatformOpenALPlayer&)> end;
        bool heardMeanwhile;
    } cases[] = {
        {"interruption", [](auto& p) { p.BeginInterruption(); }, [](auto& p) { p.EndInterruption(); }, true},
        {"suspension", [](auto& p) { p.Suspend(); }, [](auto& p) { p.Resume(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fPlayback->Seek(0.0);
        fPlayback->Play();
        Step(2);
        c.begin(Player());
        Step(2);
        EXPECT_EQ(c.heardMeanwhile, Peak(Listen(3)) > 4000);
        c.end(Player());
        Step(2);
        EXPECT_GT(Peak(Listen(3)), 4000) << "playing after it";

        fPlayback->Pause();
        c.begin(Player());
        Step(2);
        c.end(Player());
        EXPECT_EQ(Voice::kPaused, State());
        Step(2);
        EXPECT_LT(Peak(Listen(6)), 100) << "still paused after it";
        fPlayback->Play();
        Step(2);
        EXPECT_GT(Peak(Listen(3)), 4000);
    }
}

// As headless: the player renders on the frame clock, through an
// interruption of the game's sound (as around a full-screen video) only while
// the video's sound plays; the game's own sounds wait until it ends.
class VideoSoundOnTheFrameClock : public VideoSoundTest {
protected:
    Vun::PlatformOpenALPlayer::Output Output() const override {
        return Vun::PlatformOpenALPlayer::Output::kFrameClock;
    }
    // Frames rendered over six frames of the clock.
    uint64_t RenderedOverSixFrames() {
        const uint64_t before = Player().GetMixer().GetRenderedFrames();
        for (int i = 0; i < 6; ++i) {
            clock.AdvanceMicroseconds(1e6 / 60.0);
            fLoop.RunOnce();
            Player().Step();
        }
        return Player().GetMixer().GetRenderedFrames() - before;
    }
};

TEST_F(VideoSoundOnTheFrameClock, RendersThroughAnInterruptionOnlyForTheVideo) {
    fPlayback->Play();
    RenderedOverSixFrames();
    Player().BeginInterruption();
    EXPECT_NEAR(6 * kRate / 60, RenderedOverSixFrames(), kRate / 60);
    fPlayback->Pause();
    EXPECT_EQ(0u, RenderedOverSixFrames());
    Player().EndInterruption();
    EXPECT_NEAR(6 * kRate / 60, RenderedOverSixFrames(), kRate / 60);
}

// As in a window: the mixer thread refills the stream and finishes its
// voice while the video is driven from the main thread, through an
// interruption of the game's sound.
class VideoSoundOnTheMixerThread : public VideoSoundTest {
protected:
    Vun::PlatformOpenALPlayer::Output Output() const override { return Vun::PlatformOpenALPlayer::Output::kDevice; }
};

TEST_F(VideoSoundOnTheMixerThread, PlaysOutWhileTheVideoIsDriven) {
    fPlayback->Play();
    ASSERT_EQ(Voice::kPlaying, State());
    for (int i = 0; i < 20; ++i) {
        fPlayback->SetAudioTracksEnabled(i % 2 == 0);
        fPlayback->Pause();
        fPlayback->Seek(0.05 * i);
        fPlayback->Play();
        if (i == 10) {
            Player().BeginInterruption();
        }
        std::this_thread::yield();
    }
    // Played out by the mixer thread (the picture's clock stands still).
    while (State() != Voice::kNone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Player().EndInterruption();
    fPlayback.reset();
}

} // namespace

} // namespace VideoSoundTests
