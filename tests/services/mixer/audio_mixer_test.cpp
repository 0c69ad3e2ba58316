// The mixer on OpenAL Soft's loopback device, updated by hand: every sample
// is rendered by the test, so times and completions are exact.
#include "Vun_AudioMixer.h"
#include "Vun_VideoSound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aac_files.h"
#include "sound_files.h"

namespace {

// Sound files are written to a temporary directory, loaded into a mixer, played, and checked by
// the samples rendered and by the finished callbacks. Most tests use a manually driven loopback
// mixer, so sound time moves only when a test calls Capture or Advance, and a typical check stops
// just before an ending is due and then steps just past it. Callbacks collect in fFinished, which
// tests count or clear between stages. Parameterized suites reuse the fixture for endings,
// undecodable files, compressed formats and damaged headers. The last two tests build their own
// mixers, for the system device and for the mixer's own thread.
constexpr int kRate = 44100;

// Multiplies in 64 bits, since a 32-bit product would overflow beyond about 48 seconds. The
// division truncates: 100 ms is 4410 frames and 8 ms is 352.
uint32_t Frames(int ms) { return static_cast<uint32_t>(static_cast<int64_t>(ms) * kRate / 1000); }

// Holds the arguments of one finished callback. The data pointer is kept for comparison only,
// since the data may already have been freed when a test looks at it.
struct Finish {
    int channel;
    ALuint source;
    Vun::AudioMixerData* data;
    bool naturally;
};

class AudioMixerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SoundFiles::UseNullAudioDriver();
        // The platform lends the decoder of AAC files; no platform runs here.
        Vun::SetSoundFileFallback(&Vun::OpenMediaSoundFile);
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kestro-mixer-XXXXXX";
        sDir = mkdtemp(pattern);
        ASSERT_TRUE(SoundFiles::WriteSineWav(sDir + "/tone.wav", 0.25));
        ASSERT_TRUE(SoundFiles::WriteSineWav(sDir + "/short.wav", 0.1, 1000.0));
        ASSERT_TRUE(SoundFiles::WriteSineOgg(sDir + "/long.ogg", 0.5, 660.0));
        ASSERT_TRUE(SoundFiles::WriteSineWav(sDir + "/blip.wav", 0.001));
        ASSERT_TRUE(AacFiles::WriteTone(sDir + "/tone.m4a", "ipod", 0.25, 440.0));
        ASSERT_TRUE(AacFiles::WriteTone(sDir + "/tone.aac", "adts", 0.25, 660.0));
        ASSERT_TRUE(AacFiles::WriteTone(sDir + "/tone.mp4", "mp4", 0.25, 550.0));
        ASSERT_TRUE(AacFiles::WriteTone(sDir + "/tone.caf", "caf", 0.25, 880.0));
    }
    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + sDir + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    // Every test gets a fresh mixer, while the sound files are shared by the whole suite.
    void SetUp() override {
        Vun::AudioMixer::Config config;
        config.fFrequency = kRate;
        config.fDevice = Vun::AudioMixer::Device::kLoopback;
        config.fDrive = Vun::AudioMixer::Drive::kManual;
        ASSERT_TRUE(fMixer.Init(config)) << fMixer.GetLastError();
        fMixer.SetFinishedCallback(
            [](int channel, ALuint source, Vun::AudioMixerData* data, bool naturally, void* self) {
                static_cast<AudioMixerTest*>(self)->fFinished.push_back({channel, source, data, naturally});
            },
            this);
    }

    std::string Path(const char* name) const { return sDir + "/" + name; }

    // Renders ms of sound through the mixer and returns it.
    std::vector<int16_t> Capture(int ms) {
        // Two samples per frame, left and right: 100 ms needs 4410 frames and so 8820 values.
        std::vector<int16_t> samples(2 * Frames(ms));
        EXPECT_TRUE(fMixer.Render(samples.data(), Frames(ms)));
        // The whole span is rendered before this single update, so endings are noticed and streams
        // refilled only afterwards. The starvation test depends on that gap.
        fMixer.Update();
        return samples;
    }

    // Suites derived from this fixture inherit the static setup, so each one makes its own
    // directory here and removes it before the next suite begins.
    static std::string sDir;
    Vun::AudioMixer fMixer;
    std::vector<Finish> fFinished;
};

std::string AudioMixerTest::sDir;

TEST_F(AudioMixerTest, PlaysTheToneAtItsFrequency) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    ASSERT_NE(nullptr, tone) << fMixer.GetLastError();
    EXPECT_TRUE(Vun::AudioMixer::IsDecodedWhole(tone));
    EXPECT_EQ(250, fMixer.GetTotalTime(tone));

    EXPECT_LT(SoundFiles::LeftRms(Capture(20)), 0.001) << "silence before anything plays";
    // Channel -1 lets the mixer choose, and the first free one is 0. The last two arguments are
    // extra loops, here none, and a time limit in ms, where -1 means no limit.
    EXPECT_EQ(0, fMixer.PlayChannelTimed(-1, tone, 0, -1));
    std::vector<int16_t> samples = Capture(100);
    EXPECT_GT(SoundFiles::LeftRms(samples), 0.1);
    EXPECT_NEAR(440.0, SoundFiles::LeftFrequency(samples, kRate), 5.0);
}

TEST_F(AudioMixerTest, ACompletedSoundCallsBackOnceWithItsChannel) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    ASSERT_EQ(5, fMixer.PlayChannelTimed(5, tone, 0, -1));
    // Read while the sound still plays, so the source reported at the end can be compared with the
    // one that was really used.
    const ALuint source = fMixer.GetSource(5);

    // The tone lasts 250 ms, so it is still playing at 240 and over by 270.
    fMixer.Advance(Frames(240));
    EXPECT_TRUE(fFinished.empty());
    EXPECT_EQ(1, fMixer.IsPlayingChannel(5));
    fMixer.Advance(Frames(30));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_EQ(5, fFinished[0].channel);
    EXPECT_EQ(source, fFinished[0].source);
    EXPECT_EQ(tone, fFinished[0].data);
    EXPECT_TRUE(fFinished[0].naturally);
    EXPECT_EQ(0, fMixer.IsActiveChannel(5));

    // Half a second more must not report the same ending again.
    fMixer.Advance(Frames(500));
    EXPECT_EQ(1u, fFinished.size());
    EXPECT_LT(SoundFiles::LeftRms(Capture(20)), 0.001);
}

TEST_F(AudioMixerTest, AOneMillisecondSoundStillCompletes) {
    Vun::AudioMixerData* blip = fMixer.LoadSound(Path("blip.wav").c_str());
    ASSERT_NE(nullptr, blip);
    // One millisecond is about 44 frames, so the sound can be over before an update ever sees it
    // playing. It must be reported all the same.
    ASSERT_GE(fMixer.PlayChannelTimed(-1, blip, 0, -1), 0);
    fMixer.Advance(Frames(20));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_TRUE(fFinished[0].naturally);
}

// When each kind of ending happens, and whether it counts as natural.
struct EndingCase {
    const char* name;
    // Counts repeats after the first play: 2 means three plays and -1 means without end.
    int loops;
    // Longest time to play in ms, with -1 for no limit.
    int limitMs;
    // The ending must fall after this time and no later than byMs, both measured from the start of
    // play.
    int notBeforeMs;
    int byMs;
    bool naturally;
};

class AudioMixerEndingTest : public AudioMixerTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(AudioMixerEndingTest, EndsWhenDue) {
    const EndingCase& c = GetParam();
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("short.wav").c_str());  // 100 ms
    // For two loops of the 100 ms sound the end is due at 300 ms: nothing may be reported by 290,
    // and exactly one ending by 320.
    ASSERT_GE(fMixer.PlayChannelTimed(-1, tone, c.loops, c.limitMs), 0);
    fMixer.Advance(Frames(c.notBeforeMs));
    EXPECT_TRUE(fFinished.empty());
    fMixer.Advance(Frames(c.byMs - c.notBeforeMs));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_EQ(c.naturally, fFinished[0].naturally);
}

// Endings by running out count as natural, and those cut by a time limit do not. The last case
// loops for good, so only its 450 ms limit can end it.
INSTANTIATE_TEST_SUITE_P(Endings, AudioMixerEndingTest,
                         ::testing::Values(EndingCase{"Once", 0, -1, 90, 120, true},
                                           EndingCase{"TwoLoopsPlayThreeTimes", 2, -1, 290, 320, true},
                                           EndingCase{"TenLoopsPlayElevenTimes", 10, -1, 1090, 1120, true},
                                           EndingCase{"TimeLimit", 0, 50, 40, 70, false},
                                           EndingCase{"TimeLimitCutsLoopsForever", -1, 450, 440, 470, false}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST_F(AudioMixerTest, ATakenOverChannelDoesNotCallBackForWhatItPlayed) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    Vun::AudioMixerData* shortTone = fMixer.LoadSound(Path("short.wav").c_str());
    ASSERT_EQ(3, fMixer.PlayChannelTimed(3, tone, 0, -1));
    fMixer.Advance(Frames(50));
    ASSERT_EQ(3, fMixer.PlayChannelTimed(3, shortTone, 0, -1));
    // Long enough for the 100 ms sound and also for the 200 ms that were left of the replaced
    // tone, so a late callback for the tone would show up in the count.
    fMixer.Advance(Frames(400));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_EQ(shortTone, fFinished[0].data);
}

TEST_F(AudioMixerTest, TheStartHookRunsBeforeTheChannelCanFinish) {
    Vun::AudioMixerData* blip = fMixer.LoadSound(Path("blip.wav").c_str());
    struct Order {
        std::vector<Finish>* finished;
        // Starts at a value the hook cannot produce, so a hook that never ran fails the check for
        // 0. The channel starts at -1 for the same reason.
        size_t seenAtHook = 99;
        int channel = -1;
    } order{&fFinished};
    const int channel = fMixer.PlayChannelTimed(
        -1, blip, 0, -1,
        [](int channel, void* data) {
            auto* o = static_cast<Order*>(data);
            o->seenAtHook = o->finished->size();
            o->channel = channel;
        },
        &order);
    EXPECT_EQ(0u, order.seenAtHook);
    EXPECT_EQ(channel, order.channel);
    fMixer.Advance(Frames(20));
    EXPECT_EQ(1u, fFinished.size());
}

TEST_F(AudioMixerTest, HaltPauseAndResume) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    // Only channel 0 has a time limit, 200 ms, so it can end while channel 1 stays paused.
    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, tone, 0, 200));
    ASSERT_EQ(1, fMixer.PlayChannelTimed(1, tone, 0, -1));
    fMixer.Advance(Frames(50));

    // Channel -1 addresses all channels, and the result is how many were affected, here the two
    // that play.
    EXPECT_EQ(2, fMixer.PauseChannel(-1));
    EXPECT_EQ(2, fMixer.IsPausedChannel(-1));
    EXPECT_EQ(0, fMixer.IsPlayingChannel(0));
    Capture(30);  // OpenAL ramps the pause over a few milliseconds
    EXPECT_LT(SoundFiles::LeftRms(Capture(100)), 0.001) << "paused channels are silent";
    fMixer.Advance(Frames(1000));
    EXPECT_TRUE(fFinished.empty()) << "paused time counts neither for the sound nor for its limit";

    EXPECT_EQ(1, fMixer.ResumeChannel(0));
    // The channel is already running again, so a second resume finds nothing to do and returns 0.
    EXPECT_EQ(0, fMixer.ResumeChannel(0));
    // With the 50 ms before the pause this makes 190 ms, still inside the limit; the next 30 ms
    // pass it.
    fMixer.Advance(Frames(140));
    EXPECT_TRUE(fFinished.empty());
    fMixer.Advance(Frames(30));
    ASSERT_EQ(1u, fFinished.size()) << "the 200 ms limit, 150 ms of it after the pause";
    EXPECT_FALSE(fFinished[0].naturally);

    // Halting reports the ending during the call itself, with no Advance in between, and does so
    // for a channel that is still paused.
    EXPECT_EQ(1, fMixer.HaltChannel(1));
    ASSERT_EQ(2u, fFinished.size());
    EXPECT_EQ(1, fFinished[1].channel);
    EXPECT_FALSE(fFinished[1].naturally);
    // Channel 0 ran into its limit and channel 1 was halted, so nothing is left to stop.
    EXPECT_EQ(0, fMixer.HaltChannel(-1));
}

TEST_F(AudioMixerTest, FadesRampTheGain) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    // Loops without end because the three fades take 330 ms in all, more than the tone's 250.
    ASSERT_EQ(2, fMixer.FadeInChannelTimed(2, tone, -1, 100, -1));
    EXPECT_FLOAT_EQ(0.0f, fMixer.GetVolumeChannel(2));
    fMixer.Advance(Frames(50));
    // The tolerance of 0.11 lets the gain run about 11 ms ahead of or behind an exact 100 ms ramp.
    EXPECT_NEAR(0.5f, fMixer.GetVolumeChannel(2), 0.11f);
    fMixer.Advance(Frames(60));
    EXPECT_FLOAT_EQ(1.0f, fMixer.GetVolumeChannel(2));

    // Fading to a level leaves the channel playing there, unlike the fade-out below, which ends
    // the sound.
    EXPECT_EQ(1, fMixer.FadeChannel(2, 100, 0.25f));
    fMixer.Advance(Frames(110));
    EXPECT_FLOAT_EQ(0.25f, fMixer.GetVolumeChannel(2));
    EXPECT_EQ(1, fMixer.IsPlayingChannel(2));

    EXPECT_EQ(1, fMixer.FadeOutChannel(2, 100));
    // At 90 ms the fade-out is still under way. It completes within the next 20, and the ending
    // does not count as natural.
    fMixer.Advance(Frames(90));
    EXPECT_TRUE(fFinished.empty());
    fMixer.Advance(Frames(20));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_FALSE(fFinished[0].naturally);
}

TEST_F(AudioMixerTest, VolumesPerChannelAndForTheListener) {
    EXPECT_TRUE(fMixer.SetVolumeChannel(4, 0.5f));
    EXPECT_FLOAT_EQ(0.5f, fMixer.GetVolumeChannel(4));
    EXPECT_TRUE(fMixer.SetVolumeChannel(-1, 0.25f));
    EXPECT_FLOAT_EQ(0.25f, fMixer.GetVolumeChannel(-1));
    EXPECT_TRUE(fMixer.SetMaxVolumeChannel(4, 0.75f));
    EXPECT_FLOAT_EQ(0.75f, fMixer.GetMaxVolumeChannel(4));
    EXPECT_TRUE(fMixer.SetMinVolumeChannel(-1, 0.1f));
    // Channel 31 is the last of the 32, so reading it shows that setting channel -1 reached the
    // far end. Channel 32 is out of range and is refused below.
    EXPECT_FLOAT_EQ(0.1f, fMixer.GetMinVolumeChannel(31));
    EXPECT_FALSE(fMixer.SetMaxVolumeChannel(4, -1.0f)) << "OpenAL refuses a negative gain limit";
    EXPECT_TRUE(fMixer.SetMasterVolume(0.5f));
    EXPECT_FLOAT_EQ(0.5f, fMixer.GetMasterVolume());
    EXPECT_FALSE(fMixer.SetVolumeChannel(32, 1.0f));

    // A quieter channel renders quieter.
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    // Undoes the master volume, minimum and channel volumes set above, so that only the change to
    // 0.25 separates the two measurements. The maximum of 0.75 stays on channel 4, which does not
    // play here.
    fMixer.SetMasterVolume(1.0f);
    fMixer.SetMinVolumeChannel(-1, 0.0f);
    fMixer.SetVolumeChannel(-1, 1.0f);
    fMixer.PlayChannelTimed(0, tone, -1, -1);
    Capture(30);
    const double loud = SoundFiles::LeftRms(Capture(50));
    fMixer.SetVolumeChannel(0, 0.25f);
    Capture(30);  // OpenAL ramps gain changes
    const double quiet = SoundFiles::LeftRms(Capture(50));
    // RMS grows in proportion to gain, so the ratio of the two captures should be the new gain
    // itself.
    EXPECT_NEAR(0.25, quiet / loud, 0.02);
}

TEST_F(AudioMixerTest, ReservationAndCounts) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    EXPECT_EQ(32, fMixer.CountTotalChannels());
    // A negative count reserves nothing and gives 0.
    EXPECT_EQ(0, fMixer.ReserveChannels(-1));
    EXPECT_EQ(4, fMixer.ReserveChannels(4));
    EXPECT_EQ(4, fMixer.PlayChannelTimed(-1, tone, 0, -1)) << "automatic choice skips the reserved channels";
    EXPECT_EQ(1, fMixer.PlayChannelTimed(1, tone, 0, -1)) << "a reserved channel can be asked for";
    // Channels 0 to 3 are reserved and 4 is playing, so 5 is the first that an automatic choice
    // may take.
    EXPECT_EQ(5, fMixer.FindFreeChannel(-1));
    EXPECT_EQ(0, fMixer.FindFreeChannel(0));
    // Channels 1 and 4 are in use, which leaves 30 of 32. Of the 28 unreserved ones only 4 is
    // busy, which leaves 27.
    EXPECT_EQ(30, fMixer.CountAllFreeChannels());
    EXPECT_EQ(27, fMixer.CountUnreservedFreeChannels());
    EXPECT_EQ(2, fMixer.CountAllUsedChannels());
    EXPECT_EQ(1, fMixer.CountUnreservedUsedChannels());
    EXPECT_EQ(4, fMixer.CountReservedChannels());
    EXPECT_EQ(4, fMixer.GetChannel(fMixer.GetSource(4)));
    EXPECT_EQ(-1, fMixer.GetChannel(0));
    EXPECT_EQ(0u, fMixer.GetSource(-1));

    // Naming each channel takes over the two already playing and also fills the reserved ones, so
    // automatic choice has nowhere left to go.
    for (int i = 0; i < 32; ++i) {
        fMixer.PlayChannelTimed(i, tone, 0, -1);
    }
    EXPECT_EQ(-1, fMixer.PlayChannelTimed(-1, tone, 0, -1));
    EXPECT_EQ(-1, fMixer.FindFreeChannel(-1));
    // A request beyond the channel count is cut down to 32.
    EXPECT_EQ(32, fMixer.ReserveChannels(40));
}

TEST_F(AudioMixerTest, AStreamPlaysToItsEndThroughItsQueue) {
    Vun::AudioMixer::StreamOptions options;
    // At two bytes a mono frame this is about 46 ms, far less than the file's 500, so the stream
    // has to be refilled many times over.
    options.fBufferSize = 4096;
    Vun::AudioMixerData* stream = fMixer.LoadStream(Path("long.ogg").c_str(), options);
    ASSERT_NE(nullptr, stream) << fMixer.GetLastError();
    EXPECT_FALSE(Vun::AudioMixer::IsDecodedWhole(stream));
    EXPECT_EQ(500, fMixer.GetTotalTime(stream));

    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, stream, 1, -1));
    EXPECT_EQ(-1, fMixer.PlayChannelTimed(1, stream, 0, -1)) << "one decoder, one channel";
    std::vector<int16_t> samples = Capture(100);
    EXPECT_NEAR(660.0, SoundFiles::LeftFrequency(samples, kRate), 8.0);
    // One extra loop makes 1000 ms in total. The 100 captured and 880 more stop at 980, and the
    // next 60 cross the end.
    fMixer.Advance(Frames(880));
    EXPECT_TRUE(fFinished.empty()) << "a loop of a stream plays the file twice";
    fMixer.Advance(Frames(60));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_TRUE(fFinished[0].naturally);

    // Played again from the start, sought, rewound.
    ASSERT_EQ(1, fMixer.PlayChannelTimed(1, stream, 0, -1));
    // Jumping to 400 of 500 ms leaves 100, so 120 ms is enough to finish.
    EXPECT_EQ(1, fMixer.SeekChannel(1, 400));
    fMixer.Advance(Frames(120));
    EXPECT_EQ(2u, fFinished.size());
    ASSERT_EQ(1, fMixer.PlayChannelTimed(1, stream, 0, -1));
    fMixer.Advance(Frames(300));
    // Without the rewind, the 300 ms before and after it would pass the 500 ms end. With it, only
    // 300 have been played since the start, and 250 more finish the file.
    EXPECT_EQ(1, fMixer.RewindChannel(1));
    fMixer.Advance(Frames(300));
    EXPECT_EQ(2u, fFinished.size());
    fMixer.Advance(Frames(250));
    EXPECT_EQ(3u, fFinished.size());
}

// A stream whose queue runs dry between two updates (a long frame) stops;
// the next update starts it again on the buffers it queues, so it still
// plays to its whole length rather than skipping what it queued.
TEST_F(AudioMixerTest, AStarvedStreamPlaysOnToItsEnd) {
    Vun::AudioMixer::StreamOptions options;
    options.fBufferSize = 1024;  // 11.6 ms of mono a buffer
    options.fStartupBuffers = 2;
    Vun::AudioMixerData* stream = fMixer.LoadStream(Path("long.ogg").c_str(), options);
    ASSERT_NE(nullptr, stream) << fMixer.GetLastError();
    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, stream, 0, -1));
    // Two buffers hold about 23 ms, and all 100 ms are rendered before the update, so the queue
    // empties and the source stops. The update at the end of Capture starts it again.
    Capture(100);  // far past its two buffers
    // Shorter than one 11.6 ms buffer, so this update can top up the queue before it runs dry
    // again.
    Capture(8);
    EXPECT_GT(SoundFiles::LeftRms(Capture(50)), 0.1) << "it plays on";
    // The file has played for about 23, 8, 50 and 300 ms, roughly 381 of its 500. Time spent
    // starved does not count, which is why it is still going; the 200 ms that follow finish it.
    fMixer.Advance(Frames(300));
    EXPECT_TRUE(fFinished.empty()) << "the rest of its 500 ms is still to play";
    fMixer.Advance(Frames(200));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_TRUE(fFinished[0].naturally);
}

// Voices play streams beside the 32 channels: no channel is used, none of
// the channel calls reaches them, and they end without a finished callback.
TEST_F(AudioMixerTest, VoicesPlayStreamsBesideTheChannels) {
    using State = Vun::AudioMixer::VoiceState;
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    std::vector<Vun::AudioMixerData*> streams;
    // The bound is inclusive on purpose: one stream more than there are voices, so the last finds
    // none free.
    for (int i = 0; i <= Vun::AudioMixer::kVoiceCount; ++i) {
        streams.push_back(fMixer.LoadStream(Path("long.ogg").c_str(), {}));
        ASSERT_NE(nullptr, streams.back()) << fMixer.GetLastError();
    }
    EXPECT_FALSE(fMixer.PlayVoice(tone, 0, 1.0f)) << "a whole sound";
    ASSERT_EQ(3, fMixer.PlayChannelTimed(3, streams[1], 0, -1));
    EXPECT_FALSE(fMixer.PlayVoice(streams[1], 0, 1.0f)) << "a stream on a channel";
    fMixer.HaltChannel(-1);
    // The halt above called back for the stream on channel 3. Clearing that leaves the final empty
    // check to speak for the voices alone.
    fFinished.clear();

    ASSERT_TRUE(fMixer.PlayVoice(streams[0], 100, 1.0f));
    EXPECT_EQ(State::kPlaying, fMixer.GetVoiceState(streams[0]));
    EXPECT_EQ(0, fMixer.CountAllUsedChannels());
    // Each of these would stop, pause or silence a channel, and the interruption would hold the
    // update. The capture that follows must still find the 660 Hz tone at full strength.
    fMixer.HaltChannel(-1);
    fMixer.PauseChannel(-1);
    fMixer.SetVolumeChannel(-1, 0.0f);
    fMixer.BeginInterruption();
    std::vector<int16_t> samples = Capture(100);
    EXPECT_NEAR(660.0, SoundFiles::LeftFrequency(samples, kRate), 8.0);
    EXPECT_GT(SoundFiles::LeftRms(samples), 0.1);
    fMixer.EndInterruption();

    EXPECT_TRUE(fMixer.SetVoiceVolume(streams[0], 0.0f));
    Capture(20);
    EXPECT_LT(SoundFiles::LeftRms(Capture(50)), 0.001);
    EXPECT_TRUE(fMixer.PauseVoice(streams[0], true));
    EXPECT_EQ(State::kPaused, fMixer.GetVoiceState(streams[0]));
    EXPECT_TRUE(fMixer.PlayVoice(streams[0], 0, 1.0f)) << "played again from the start";

    // Stream 0 already holds a voice, so starting the others up to the voice count occupies them
    // all.
    for (int i = 1; i < Vun::AudioMixer::kVoiceCount; ++i) {
        EXPECT_TRUE(fMixer.PlayVoice(streams[i], 0, 1.0f));
    }
    EXPECT_FALSE(fMixer.PlayVoice(streams.back(), 0, 1.0f)) << "every voice plays";
    EXPECT_EQ(State::kNone, fMixer.GetVoiceState(streams.back()));
    fMixer.HaltVoice(streams[1]);
    // Longer than the 500 ms file, so every voice not halted by hand runs out by itself. Neither
    // kind of ending may reach fFinished.
    fMixer.Advance(Frames(600));
    for (Vun::AudioMixerData* stream : streams) {
        EXPECT_EQ(State::kNone, fMixer.GetVoiceState(stream));
    }
    EXPECT_TRUE(fFinished.empty());
    EXPECT_TRUE(fMixer.PlayVoice(streams.back(), 0, 1.0f)) << "voices free again";
    // Freed while its voice is playing, so the mixer has to let go of the voice as part of the
    // call.
    fMixer.FreeData(streams.back());
}

TEST_F(AudioMixerTest, AShortStreamIsDecodedWhole) {
    Vun::AudioMixerData* stream = fMixer.LoadStream(Path("short.wav").c_str(), {});  // 8820 bytes
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(Vun::AudioMixer::IsDecodedWhole(stream));
    Vun::AudioMixer::StreamOptions big;
    // One buffer of this size holds all 8820 bytes, so the load decodes the file outright. Such
    // data has no running decoder to share and can play on two channels at once, which a stream
    // cannot.
    big.fBufferSize = 32768;
    Vun::AudioMixerData* whole = fMixer.LoadStream(Path("short.wav").c_str(), big);
    EXPECT_TRUE(Vun::AudioMixer::IsDecodedWhole(whole));
    EXPECT_EQ(0, fMixer.PlayChannelTimed(0, whole, 0, -1));
    EXPECT_EQ(1, fMixer.PlayChannelTimed(1, whole, 0, -1));
}

TEST_F(AudioMixerTest, SeekingAWholeSoundShortensIt) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, tone, 0, -1));
    // Moving to 200 of 250 ms leaves 50, which the next 70 cover.
    EXPECT_EQ(1, fMixer.SeekChannel(0, 200));
    fMixer.Advance(Frames(70));
    EXPECT_EQ(1u, fFinished.size());
    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, tone, 0, -1));
    fMixer.Advance(Frames(150));
    // Acts on the data and so on the channel playing it. After 150 ms and then 200 more the tone
    // would have ended, but only 200 of its 250 have played since the rewind.
    EXPECT_TRUE(fMixer.RewindData(tone));
    fMixer.Advance(Frames(200));
    EXPECT_EQ(1u, fFinished.size());
    // From 240 only 10 ms remain, so the second ending arrives within 30.
    EXPECT_TRUE(fMixer.SeekData(tone, 240));
    fMixer.Advance(Frames(30));
    EXPECT_EQ(2u, fFinished.size());
}

TEST_F(AudioMixerTest, FreeingPlayingDataHaltsItsChannelsFirst) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("tone.wav").c_str());
    fMixer.PlayChannelTimed(0, tone, -1, -1);
    fMixer.PlayChannelTimed(7, tone, -1, -1);
    fMixer.Advance(Frames(20));
    // The callbacks come during the call, in channel order, so both looping channels are reported
    // before the data is gone.
    fMixer.FreeData(tone);
    ASSERT_EQ(2u, fFinished.size());
    EXPECT_EQ(0, fFinished[0].channel);
    EXPECT_EQ(7, fFinished[1].channel);
    EXPECT_EQ(0, fMixer.IsActiveChannel(-1));
    EXPECT_EQ(-1, fMixer.PlayChannelTimed(-1, tone, 0, -1)) << "freed data is no longer known";
}

// Files that cannot be loaded, and what the mixer says about them.
struct LoadFailureCase {
    const char* name;
    const char* file;
    // A part of the error text that must appear beside the file's path.
    const char* message;
};

class AudioMixerLoadFailureTest : public AudioMixerTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(AudioMixerLoadFailureTest, ReportsTheFile) {
    const LoadFailureCase& c = GetParam();
    const std::string path = Path(c.file);
    // Only these two names get a file of plain text. The missing case must stay missing, so it is
    // left alone.
    if (std::string(c.file) == "clip.m4a" || std::string(c.file) == "noise.wav") {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs("not a sound at all", f);
        std::fclose(f);
    }
    EXPECT_EQ(nullptr, fMixer.LoadSound(path.c_str()));
    EXPECT_NE(std::string::npos, fMixer.GetLastError().find(path)) << fMixer.GetLastError();
    EXPECT_NE(std::string::npos, fMixer.GetLastError().find(c.message)) << fMixer.GetLastError();
    // Streaming opens the file by its own call, so it has to refuse the same input too.
    EXPECT_EQ(nullptr, fMixer.LoadStream(path.c_str(), {}));
}

INSTANTIATE_TEST_SUITE_P(Files, AudioMixerLoadFailureTest,
                         ::testing::Values(LoadFailureCase{"Missing", "missing.wav", "could not be decoded"},
                                           LoadFailureCase{"NotASound", "noise.wav", "could not be decoded"},
                                           LoadFailureCase{"NotAnM4a", "clip.m4a", "could not be decoded"}),
                         [](const ::testing::TestParamInfo<LoadFailureCase>& info) { return info.param.name; });

// Compressed files libsndfile cannot read play through FFmpeg's decoders,
// whole or streamed, at their own length and pitch.
struct CompressedCase {
    const char* name;
    const char* file;
    // The pitch the suite's setup gave this file. Each file has a different one, so playing the
    // wrong file would be heard.
    double hz;
};

class AudioMixerCompressedTest : public AudioMixerTest, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(AudioMixerCompressedTest, PlaysWholeAndStreamedToTheEnd) {
    const CompressedCase& c = GetParam();
    Vun::AudioMixerData* sound = fMixer.LoadSound(Path(c.file).c_str());
    ASSERT_NE(nullptr, sound) << fMixer.GetLastError();
    EXPECT_TRUE(Vun::AudioMixer::IsDecodedWhole(sound));
    // The encoder's priming and padding add a few ms.
    EXPECT_NEAR(250, fMixer.GetTotalTime(sound), 60);
    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, sound, 0, -1));
    std::vector<int16_t> samples = Capture(150);
    EXPECT_GT(SoundFiles::LeftRms(samples), 0.1);
    EXPECT_NEAR(c.hz, SoundFiles::LeftFrequency(samples, kRate), c.hz * 0.02);
    // Together with the 150 ms captured this makes 350, past even the longest length the tolerance
    // allows, 310.
    fMixer.Advance(Frames(200));
    ASSERT_EQ(1u, fFinished.size());
    EXPECT_TRUE(fFinished[0].naturally);

    Vun::AudioMixer::StreamOptions options;
    options.fBufferSize = 4096;
    Vun::AudioMixerData* stream = fMixer.LoadStream(Path(c.file).c_str(), options);
    ASSERT_NE(nullptr, stream) << fMixer.GetLastError();
    EXPECT_FALSE(Vun::AudioMixer::IsDecodedWhole(stream)) << "streamed, not decoded whole";
    EXPECT_NEAR(250, fMixer.GetTotalTime(stream), 60);
    ASSERT_EQ(1, fMixer.PlayChannelTimed(1, stream, 1, -1));
    samples = Capture(100);
    EXPECT_NEAR(c.hz, SoundFiles::LeftFrequency(samples, kRate), c.hz * 0.02);
    // At 400 ms the first pass is over and the second is running, so no new ending may appear. The
    // next 200 ms carry it past the roughly 500 ms of both passes.
    fMixer.Advance(Frames(300));
    EXPECT_EQ(1u, fFinished.size()) << "its loop plays the file again";
    fMixer.Advance(Frames(200));
    ASSERT_EQ(2u, fFinished.size());
    EXPECT_TRUE(fFinished[1].naturally);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioMixerCompressedTest,
                         ::testing::Values(CompressedCase{"M4a", "tone.m4a", 440.0},
                                           CompressedCase{"Adts", "tone.aac", 660.0},
                                           CompressedCase{"Mp4", "tone.mp4", 550.0},
                                           CompressedCase{"CafIma4", "tone.caf", 880.0}),
                         [](const ::testing::TestParamInfo<CompressedCase>& info) { return info.param.name; });

// A looping stream rewinds its decoder at each end: of every kind the
// mixer opens (libsndfile's, and FFmpeg's containers and codecs: AAC, IMA4,
// ALAC at a low rate, PCM in a MOV), short enough to end within its first
// buffers or long enough to be refilled many times, it plays each of its
// loops whole and ends once, after all of them.
TEST_F(AudioMixerTest, LoopingStreamsOfEveryKindPlayEachLoopWhole) {
    struct Kind {
        const char* extension;
        // The writers take different arguments, so a lambda without captures wraps each one to fit
        // this single pointer type.
        bool (*write)(const std::string& path, double seconds);
    } kinds[] = {
        {"wav", [](const std::string& path, double s) { return SoundFiles::WriteSineWav(path, s); }},
        {"ogg", [](const std::string& path, double s) { return SoundFiles::WriteSineOgg(path, s); }},
        {"flac",
         [](const std::string& path, double s) {
             return SoundFiles::WriteSine(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, s);
         }},
        {"m4a", [](const std::string& path, double s) { return AacFiles::WriteTone(path, "ipod", s); }},
        {"aac", [](const std::string& path, double s) { return AacFiles::WriteTone(path, "adts", s); }},
        {"caf", [](const std::string& path, double s) { return AacFiles::WriteTone(path, "caf", s); }},
        {"alac.m4a",
         [](const std::string& path, double s) {
             return AacFiles::WriteLosslessTone(path, "ipod", "alac", s, 440.0, 8000);
         }},
        {"mov",
         [](const std::string& path, double s) {
             return AacFiles::WriteEncodedTone(path, "mov", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16, s, 440.0,
                                               44100);
         }},
    };
    // Two repeats after the first play, so three passes in all.
    constexpr int kLoops = 2;
    for (const Kind& kind : kinds) {
        for (const int ms : {250, 1500}) {
            SCOPED_TRACE(std::string(kind.extension) + " of " + std::to_string(ms) + " ms");
            const std::string path = Path("loop") + std::to_string(ms) + "." + kind.extension;
            ASSERT_TRUE(kind.write(path, ms / 1000.0));
            // Small buffers: even the shortest streams rather than being
            // decoded whole.
            Vun::AudioMixer::StreamOptions options;
            options.fBufferSize = 1024;
            Vun::AudioMixerData* stream = fMixer.LoadStream(path.c_str(), options);
            ASSERT_NE(nullptr, stream) << fMixer.GetLastError();
            EXPECT_FALSE(Vun::AudioMixer::IsDecodedWhole(stream));
            // Later steps use the reported length and not the nominal one, because an encoder may
            // add a few ms to each pass.
            const int length = fMixer.GetTotalTime(stream);
            EXPECT_NEAR(ms, length, 60);
            // The halt that closes each round also calls back, so its record has to go before the
            // next count.
            fFinished.clear();
            ASSERT_EQ(0, fMixer.PlayChannelTimed(0, stream, kLoops, -1));
            // Into the last loop, it still sounds.
            fMixer.Advance(Frames(kLoops * length + length / 4));
            EXPECT_TRUE(fFinished.empty());
            EXPECT_GT(SoundFiles::LeftRms(Capture(50)), 0.1);
            fMixer.Advance(Frames(length * 3 / 4 + 30));
            ASSERT_EQ(1u, fFinished.size());
            EXPECT_TRUE(fFinished[0].naturally);
            // Played again from the start, looping for good, then halted.
            ASSERT_EQ(0, fMixer.PlayChannelTimed(0, stream, -1, -1));
            // Goes past three ends of the file, so a stream that loops for good must have rewound
            // each time to be heard afterwards.
            fMixer.Advance(Frames(3 * length));
            EXPECT_GT(SoundFiles::LeftRms(Capture(50)), 0.1);
            EXPECT_EQ(1, fMixer.HaltChannel(0));
            fMixer.FreeData(stream);
        }
    }
}

// Sound files whose headers lie about their length, cut short or empty: no
// header's count sizes a buffer. Each loads at what it really holds, or
// fails with the message of any undecodable file.
struct HostileCase {
    const char* name;
    const char* file;
    // Makes the file from a good 250 ms one at path (written first with
    // format), or from nothing when format is 0.
    int format;
    // Runs after the good file is written and either damages it in place or, with format 0,
    // creates the file itself.
    void (*spoil)(const std::string& path);
    bool loads;
};

// A file that cannot be opened gives an empty string, which the callers' searches for a marker
// then report.
std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            bytes.append(buffer, n);
        }
        std::fclose(f);
    }
    return bytes;
}

// Returns void because ASSERT_NE leaves the function with a bare return. A failure ends only this
// helper, and the caller carries on.
void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A WAV whose data chunk claims 2^32 - 16 bytes (2^31 frames).
void LieInWavDataSize(const std::string& path) {
    std::string bytes = ReadBytes(path);
    const size_t data = bytes.find("data");
    ASSERT_NE(std::string::npos, data);
    // The four bytes after the chunk name are its size, lowest byte first, so these read as
    // 0xfffffff0. The lengths are passed explicitly because the text is raw bytes.
    bytes.replace(data + 4, 4, "\xf0\xff\xff\xff", 4);
    // The outer RIFF size at byte 4 is raised too, or the data chunk would claim more than the
    // whole file does.
    bytes.replace(4, 4, "\xf8\xff\xff\xff", 4);
    WriteBytes(path, bytes);
}

// A FLAC whose stream information claims 2^36 - 1 frames.
void LieInFlacTotalFrames(const std::string& path) {
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(0u, bytes.find("fLaC"));
    // The 36-bit count ends the 8 bytes at 18: rate (20 bits), channels (3),
    // bits per sample (5), frames (36).
    bytes[21] = static_cast<char>(bytes[21] | 0x0f);
    // The low four bits of byte 21 and these four bytes make up the 36 bits. The OR above keeps
    // the high half of byte 21, which still belongs to the bits per sample.
    for (int i = 22; i < 26; ++i) {
        bytes[i] = '\xff';
    }
    WriteBytes(path, bytes);
}

// Computes the Ogg page checksum bit by bit, highest bit first, starting from zero and with no
// final inversion. A single byte 0x01 is shifted up until its bit falls out on the eighth step and
// gives 0x04c11db7. The page's own checksum field must be zero while this runs.
uint32_t OggCrc(const std::string& page) {
    uint32_t crc = 0;
    // Unsigned, so a byte of 0x80 or more is not sign-extended into the upper bits.
    for (unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return crc;
}

// An Ogg Vorbis file whose last page claims to end at frame 2^36.
void LieInOggLastGranule(const std::string& path) {
    std::string bytes = ReadBytes(path);
    const size_t last = bytes.rfind("OggS");
    ASSERT_NE(std::string::npos, last);
    const uint64_t granule = uint64_t(1) << 36;
    for (int i = 0; i < 8; ++i) {
        // The position is stored at byte 6 of the page in eight bytes, lowest first. For 2^36 only
        // the fifth byte is set, to 0x10.
        bytes[last + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xff);
    }
    bytes.replace(last + 22, 4, 4, '\0');
    // The last page runs to the end of the file, so the rest of the bytes is the whole page. The
    // checksum has to match the changed page, because an Ogg reader discards a page whose checksum
    // is wrong and the false position would never be read.
    const uint32_t crc = OggCrc(bytes.substr(last));
    for (int i = 0; i < 4; ++i) {
        bytes[last + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    }
    WriteBytes(path, bytes);
}

// Cut after its header and a few samples; the header still claims 250 ms.
void Truncate(const std::string& path) {
    std::string bytes = ReadBytes(path);
    WriteBytes(path, bytes.substr(0, std::min<size_t>(bytes.size(), 200)));
}

void MakeEmpty(const std::string& path) { WriteBytes(path, ""); }

void CutM4aInHalf(const std::string& path) {
    std::string bytes = ReadBytes(path);
    WriteBytes(path, bytes.substr(0, bytes.size() / 2));
}

// An HLS playlist named as a sound file, naming the suite's good tone: a
// playlist would open further files (itself, as often as it names itself).
void MakeHlsPlaylist(const std::string& path) {
    WriteBytes(path, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ntone.m4a\n#EXT-X-ENDLIST\n");
}

// 100 samples at 1 Hz: resampled to the mixer's rate, 4.4 million frames.
void MakeOneHertzAlac(const std::string& path) {
    ASSERT_TRUE(AacFiles::WriteLosslessTone(path, "ipod", "alac", 100.0, 0.1, 1));
}

// The same 1 Hz rate as the ALAC case, this time in a format libsndfile reads. The tone is 0.1 Hz
// to stay below half the sample rate.
void MakeOneHertzWav(const std::string& path) {
    ASSERT_TRUE(SoundFiles::WriteSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100.0, 0.1, 1));
}

// 20 ms at 384 kHz.
void MakeFastWav(const std::string& path) {
    // Only 7680 frames, so it is the rate that sets this file apart and not its size. Loading is
    // expected to fail.
    ASSERT_TRUE(SoundFiles::WriteSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.02, 440.0, 384000));
}

class AudioMixerHostileFileTest : public AudioMixerTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(AudioMixerHostileFileTest, LoadsWhatItHoldsOrReportsTheFile) {
    const HostileCase& c = GetParam();
    const std::string path = Path(c.file);
    // A format of -1 stands for an AAC file written by the other helper, 0 leaves the writing to
    // spoil, and other values are libsndfile formats.
    if (c.format == -1) {
        ASSERT_TRUE(AacFiles::WriteTone(path, "ipod", 0.25));
    } else if (c.format != 0) {
        ASSERT_TRUE(SoundFiles::WriteSine(path, c.format, 0.25));
    }
    c.spoil(path);
    Vun::AudioMixerData* sound = fMixer.LoadSound(path.c_str());
    if (!c.loads) {
        EXPECT_EQ(nullptr, sound);
        EXPECT_NE(std::string::npos, fMixer.GetLastError().find("'" + path + "' could not be decoded"))
            << fMixer.GetLastError();
        // The stream loader must refuse the file as well, so a header cannot get through by the
        // other way in.
        EXPECT_EQ(nullptr, fMixer.LoadStream(path.c_str(), {}));
        return;
    }
    ASSERT_NE(nullptr, sound) << fMixer.GetLastError();
    // The good file held 250 ms. Had the WAV header's 2^31 frames been believed, the length would
    // be over 13 hours.
    EXPECT_LE(fMixer.GetTotalTime(sound), 300) << "the length decoded, not the header's";
    ASSERT_EQ(0, fMixer.PlayChannelTimed(0, sound, 0, -1));
    // Longer than the 300 ms allowed above, so a sound that ends where its samples do has finished
    // by now.
    fMixer.Advance(Frames(350));
    EXPECT_EQ(1u, fFinished.size()) << "it ends with what it holds";

    Vun::AudioMixerData* stream = fMixer.LoadStream(path.c_str(), {});
    ASSERT_NE(nullptr, stream) << fMixer.GetLastError();
    ASSERT_EQ(1, fMixer.PlayChannelTimed(1, stream, 0, -1));
    fMixer.Advance(Frames(350));
    EXPECT_EQ(2u, fFinished.size()) << "its stream ends with what it holds";
}

// Files with false or cut lengths still load when samples can be read from them. The halved M4A,
// the empty files, the playlist and the extreme sample rates must be refused by both loaders.
INSTANTIATE_TEST_SUITE_P(
    Headers, AudioMixerHostileFileTest,
    ::testing::Values(
        HostileCase{"WavDataSizeLies", "lying.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, LieInWavDataSize, true},
        HostileCase{"FlacTotalFramesLie", "lying.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, LieInFlacTotalFrames,
                    true},
        HostileCase{"OggTotalFramesLie", "lying.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, LieInOggLastGranule, true},
        HostileCase{"TruncatedWav", "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Truncate, true},
        HostileCase{"TruncatedFlac", "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Truncate, true},
        HostileCase{"TruncatedM4a", "cut.m4a", -1, CutM4aInHalf, false},
        HostileCase{"EmptyWav", "empty.wav", 0, MakeEmpty, false},
        HostileCase{"EmptyCaf", "empty.caf", 0, MakeEmpty, false},
        HostileCase{"HlsPlaylist", "playlist.m4a", 0, MakeHlsPlaylist, false},
        HostileCase{"OneHertzAlac", "slow.m4a", 0, MakeOneHertzAlac, false},
        HostileCase{"OneHertzWav", "slow.wav", 0, MakeOneHertzWav, false},
        HostileCase{"FastWav", "fast.wav", 0, MakeFastWav, false}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(AudioMixerTest, AnInterruptionHoldsTheUpdate) {
    Vun::AudioMixerData* tone = fMixer.LoadSound(Path("short.wav").c_str());
    fMixer.PlayChannelTimed(0, tone, 0, -1);
    // Paused before the interruption begins, so ending the interruption must not set it going. The
    // resume further down returning 1 shows that it was still paused.
    fMixer.PauseChannel(0);
    fMixer.BeginInterruption();
    EXPECT_TRUE(fMixer.IsInInterruption());
    fMixer.Advance(Frames(300));
    fMixer.EndInterruption();
    EXPECT_FALSE(fMixer.IsInInterruption());
    EXPECT_EQ(1, fMixer.ResumeChannel(0));
    // The 300 ms that passed did not use up any of the 100 ms sound, which now plays in full and
    // ends.
    fMixer.Advance(Frames(120));
    EXPECT_EQ(1u, fFinished.size());
}

TEST(AudioMixerDevice, TheNullDriverOpensTheSystemDevice) {
    SoundFiles::UseNullAudioDriver();
    Vun::AudioMixer mixer;
    Vun::AudioMixer::Config config;
    ASSERT_TRUE(mixer.Init(config)) << mixer.GetLastError();
    EXPECT_EQ(44100u, mixer.GetFrequency());
    EXPECT_EQ(32, mixer.CountAllFreeChannels());
    EXPECT_FALSE(mixer.Render(nullptr, 16)) << "only the loopback device renders for its owner";
    mixer.Quit();
    EXPECT_FALSE(mixer.IsInitialized());
}

// The mixer thread renders the loopback device at the pace of real time and
// calls back from its own thread; the test waits for the callback itself.
TEST(AudioMixerThread, CallsBackFromTheMixerThread) {
    SoundFiles::UseNullAudioDriver();
    char pattern[] = "/tmp/kestro-mixer-thread-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/blip.wav";
    ASSERT_TRUE(SoundFiles::WriteSineWav(path, 0.02));

    // Shared between the test and the mixer's thread, so the lock guards both lists of facts. It
    // is declared before the mixer and therefore outlives it, as the callback holds its address.
    struct Seen {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> channels;
        std::thread::id thread;
    } seen;
    Vun::AudioMixer mixer;
    Vun::AudioMixer::Config config;
    config.fDevice = Vun::AudioMixer::Device::kLoopback;
    config.fDrive = Vun::AudioMixer::Drive::kThread;
    ASSERT_TRUE(mixer.Init(config));
    mixer.SetFinishedCallback(
        [](int channel, ALuint, Vun::AudioMixerData*, bool, void* data) {
            auto* s = static_cast<Seen*>(data);
            std::lock_guard<std::mutex> lock(s->lock);
            s->channels.push_back(channel);
            s->thread = std::this_thread::get_id();
            s->changed.notify_all();
        },
        &seen);
    Vun::AudioMixerData* blip = mixer.LoadSound(path.c_str());
    ASSERT_NE(nullptr, blip);
    for (int channel : {9, 10, 11}) {
        ASSERT_EQ(channel, mixer.PlayChannelTimed(channel, blip, 0, -1));
    }
    {
        std::unique_lock<std::mutex> lock(seen.lock);
        // The condition is checked before sleeping and after each wake, so callbacks that arrived
        // before this point are not missed and a wake after the first or second channel goes back
        // to waiting.
        seen.changed.wait(lock, [&] { return seen.channels.size() == 3; });
        EXPECT_NE(std::this_thread::get_id(), seen.thread);
    }
    mixer.Quit();
    // Read without the lock, which relies on Quit having ended the callbacks. A count still at 3
    // shows that quitting reported no channel twice.
    EXPECT_EQ(3u, seen.channels.size());
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
}

} // namespace
