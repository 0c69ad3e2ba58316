// Event sounds and the recorder of the platform classes.
#include "audio_session_fixture.h"

#include <sndfile.h>

#include <functional>
#include <thread>

#include "Vun_AppleAudioPlayer.h"
#include "Vun_AppleQueueAudioRecorder.h"
#include "Vun_AppleSystemSound.h"

namespace {

class MediaServicesTest : public AudioTest::AudioFixture {
protected:
    const Vun::LuaStateHandle& Handle() { return session->runtime.VMContext()->GetStateHandle(); }

    // A listener that counts "completion" events in the global named count.
    void ListenTo(Vun::PlatformNotifier& notifier, const std::string& count) {
        Run(count + " = 0");
        luaL_dostring(session->L, ("return function(e) if e.name == 'completion' then " + count + " = " + count +
                                   " + 1; lastError = e.errorMessage end end")
                                      .c_str());
        notifier.SetListener(session->L, -1);
        lua_pop(session->L, 1);
    }
    // Renders ms of sound without dispatching what it scheduled.
    void Render(int ms) { Player().GetMixer().Advance(static_cast<uint32_t>(ms * Player().GetMixer().GetFrequency() / 1000)); }
};

TEST_F(MediaServicesTest, AnEventSoundReportsItsEndOnce) {
    auto* sound = new Vun::AppleSystemSound(Handle());
    EXPECT_FALSE(sound->Load(Resource("nothing.wav").c_str()));
    ASSERT_TRUE(sound->Load(Resource("tone.wav").c_str()));
    ListenTo(*sound, "ends");
    sound->Play();
    EXPECT_TRUE(sound->IsPlaying());
    Advance(200);
    EXPECT_EQ("0", Run("return ends"));
    Advance(100);
    EXPECT_EQ("1", Run("return ends"));
    EXPECT_FALSE(sound->IsPlaying());
    sound->Release();  // not playing: gone at once (the leak checker would say otherwise)
}

// Released while playing, released after its end but before the dispatch of
// its completion, and released with no listener: each lives until nothing
// refers to it any more, and is then freed exactly once.
TEST_F(MediaServicesTest, AReleasedSoundLivesUntilItsCompletionIsDispatched) {
    struct Case {
        const char* name;
        int renderBeforeRelease;  // ms rendered (not dispatched) before Release
        bool withListener;
        const char* ends;
    };
    const Case cases[] = {
        {"while playing", 50, true, "1"},
        {"completion pending", 300, true, "1"},
        {"no listener", 50, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sound = new Vun::AppleSystemSound(Handle());
        ASSERT_TRUE(sound->Load(Resource("tone.wav").c_str()));
        if (c.withListener) {
            ListenTo(*sound, "ends");
        } else {
            Run("ends = 0");
        }
        sound->Play();
        Render(c.renderBeforeRelease);
        sound->Release();
        Advance(300);
        EXPECT_EQ(c.ends, Run("return ends"));
        Vun::AppleSystemSound::DeleteReleased(false);
    }
}

TEST_F(MediaServicesTest, ARecordingWithoutInputIsSilenceAsLongAsItLasted) {
    const std::string path = root.Path() + "/take.wav";
    Vun::AppleQueueAudioRecorder recorder(Handle(), session->platform.GetAllocator(), path.c_str());
    recorder.SetSampleRate(8000);
    recorder.StopRecording();
    recorder.StartRecording();
    ASSERT_TRUE(recorder.IsRecording());
    ASSERT_FALSE(recorder.HasInputDevice()) << "the null driver has no capture device";
    clock.AdvanceMilliseconds(500);
    recorder.StopRecording();
    EXPECT_FALSE(recorder.IsRecording());

    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(4000, info.frames);
    EXPECT_EQ(8000, info.samplerate);
    EXPECT_EQ(1, info.channels);
    EXPECT_EQ(SF_FORMAT_WAV | SF_FORMAT_PCM_16, info.format);
    sf_close(file);
}

TEST_F(MediaServicesTest, ARecordingThatCannotBeWrittenTellsItsListenerAndLeavesNoFile) {
    const std::string path = root.Path() + "/no-such-folder/take.wav";
    Vun::AppleQueueAudioRecorder recorder(Handle(), session->platform.GetAllocator(), path.c_str());
    ListenTo(recorder, "errors");
    recorder.StartRecording();
    EXPECT_FALSE(recorder.IsRecording());
    session->runtime.GetScheduler().Run();
    EXPECT_EQ("1", Run("return errors"));
    EXPECT_NE(std::string::npos, Run("return lastError").find("take.wav"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// As in a window: the player on an output device whose mixer thread finishes
// the channels and calls the sounds back from there.
class MediaSoundsOnTheMixerThread : public MediaServicesTest {
protected:
    void SetUp() override {
        MediaServicesTest::SetUp();
        Vun::PlatformOpenALPlayer::SetOutput(Vun::PlatformOpenALPlayer::Output::kDevice);
    }
    // Waits for the mixer thread to finish what it plays.
    static void WaitUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::this_thread::yield();
        }
    }
};

// The listeners are given while the sounds play: the mixer thread, finishing
// them, must leave the listener and the Lua state to the main thread.
TEST_F(MediaSoundsOnTheMixerThread, CompletionsReachLuaAtTheNextTick) {
    auto* sound = new Vun::AppleSystemSound(Handle());
    ASSERT_TRUE(sound->Load(Resource("blip.wav").c_str()));
    Vun::AppleAudioPlayer player(Handle());
    ASSERT_TRUE(player.Load(Resource("blip.wav").c_str()));

    sound->Play();
    player.Play();
    ListenTo(*sound, "ends");
    ListenTo(player, "played");
    WaitUntil([&] { return !sound->IsPlaying() && player.GetChannel() < 0; });
    EXPECT_EQ("0,0", Run("return ends, played")) << "nothing reaches Lua off the main thread";
    session->runtime.GetScheduler().Run();
    EXPECT_EQ("1,1", Run("return ends, played"));
    sound->Release();
}

} // namespace
