// The `audio` library on a runtime whose player renders only when the test
// advances it: completions, channel selection, messages, volumes, handles.
#include "audio_session_fixture.h"

#include "Vun_AudioSessionManager.h"

namespace {

using AudioTest::AudioFixture;

class AudioLibrary : public AudioFixture {};

TEST_F(AudioLibrary, OnCompleteHearsItsChannelOnceOnTheMainThread) {
    EXPECT_EQ("3,true,true", Run(R"(
        events = {}
        tone = audio.loadSound("tone.wav")
        local channel, source = audio.play(tone, { channel = 3, onComplete = function(event)
            events[#events + 1] = event
        end })
        firstSource = source
        return channel, source > 0, source == audio.getSourceFromChannel(3)
    )"));
    // The tone lasts 250 ms, so at 200 ms it is still playing and no event may exist. The next 100
    // ms take it past its end.
    Advance(200);
    EXPECT_EQ("0", Run("return #events"));
    Advance(100);
    EXPECT_EQ("1,audio,3,true,stopped,true,true", Run(R"(
        local e = events[1]
        return #events, e.name, e.channel, e.completed, e.phase, e.handle == tone, e.source == firstSource
    )"));
    // The further 500 ms would expose a second delivery of the same completion.
    Advance(500);
    EXPECT_EQ("1", Run("return #events"));
}

TEST_F(AudioLibrary, ASecondPlayOnTheChannelReleasesTheFirstListenerUncalled) {
    // Channel 3 has its listener replaced by another, and channel 4 has its listener replaced by
    // none. Both old listeners must stay silent, so only "second" is left once 400 ms have
    // outlasted the tones.
    Run(R"(
        calls = {}
        local tone = audio.loadSound("tone.wav")
        audio.play(tone, { channel = 3, onComplete = function() calls[#calls + 1] = "first" end })
        audio.play(tone, { channel = 3, onComplete = function() calls[#calls + 1] = "second" end })
        audio.play(tone, { channel = 4, onComplete = function() calls[#calls + 1] = "other" end })
        audio.play(tone, { channel = 4 })
    )");
    Advance(400);
    EXPECT_EQ("second", Run("return table.concat(calls, ' ')"));
}

TEST_F(AudioLibrary, AOneMillisecondSoundStillReachesItsListener) {
    Run(R"(
        calls = 0
        audio.play(audio.loadSound("blip.wav"), { onComplete = function() calls = calls + 1 end })
    )");
    // The sound is over long before these 30 ms have passed, so its completion must not depend on
    // the channel being seen playing first.
    Advance(30);
    EXPECT_EQ("1", Run("return calls"));
}

TEST_F(AudioLibrary, StoppedAndStreamedSoundsReportIncompleteAndComplete) {
    // Three endings are compared: a stop, a stream running out, and a duration limit. Channel 2 is
    // stopped at 50 ms, channel 8 is cut off at 100 ms, and channel 7 ends by itself before 650
    // ms. Only the last counts as completed, and the events arrive in that order.
    Run(R"(
        events = {}
        local function record(e) events[#events + 1] = e.channel .. ":" .. tostring(e.completed) end
        local tone = audio.loadSound("tone.wav")
        audio.play(tone, { channel = 2, loops = -1, onComplete = record })
        audio.play(audio.loadStream("long.ogg"), { channel = 7, onComplete = record })
        audio.play(tone, { channel = 8, duration = 100, onComplete = record })
    )");
    Advance(50);
    EXPECT_EQ("1", Run("return audio.stop(2)"));
    Advance(600);
    EXPECT_EQ("2:false 8:false 7:true", Run("return table.concat(events, ' ')"));
}

TEST_F(AudioLibrary, FadeInTakesTheLaterSpelling) {
    // The two spellings carry different times so that the volume shows which one was used. After
    // 250 ms a 500 ms fade is at 0.5, while a 100 ms fade would already be at 1. The loop keeps
    // the 250 ms tone alive at the moment of the reading.
    Run(R"(channel = audio.play(audio.loadSound("tone.wav"), { loops = -1, fadein = 100, fadeIn = 500 }))");
    Advance(250);
    const double volume = std::stod(Run("return audio.getVolume({ channel = channel })"));
    EXPECT_NEAR(0.5, volume, 0.05);
}

TEST_F(AudioLibrary, StopArgumentsAndTheirMessages) {
    Run(R"(
        local tone = audio.loadSound("tone.wav")
        audio.play(tone, { channel = 1, loops = -1 })
        audio.play(tone, { channel = 2, loops = -1 })
    )");
    struct Case {
        const char* code;
        const char* result;
        const char* message;
    };
    // The order matters, because all cases share the two looping channels. The last call stops
    // both and returns 2 only if none of the earlier ones stopped anything. A nil argument is
    // refused with a message, while no argument at all means every channel. A null message means
    // the log is not checked.
    const Case cases[] = {
        {"return audio.stop(0)", "0", "audio.stop() called with 0, negative, or no channel/source"},
        {"return audio.stop({ channel = 0 })", "0", "audio.stop() called with 0, negative, or no channel/source"},
        {"return audio.stop(nil)", "0", "audio.stop() called with nil. To stop all channels"},
        {"return select('#', audio.stop('x'))", "0", "audio.stop() called with unexpected parameter type"},
        {"return audio.stopWithDelay(10, nil)", "0", "audio.stopWithDelay() called with nil"},
        {"return audio.stop(9)", "0", nullptr},
        {"return audio.stop()", "2", nullptr},
    };
    for (const Case& c : cases) {
        // Clearing here keeps a message logged by an earlier case from satisfying this one.
        log.Clear();
        EXPECT_EQ(c.result, Run(c.code)) << c.code;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.code << " logged: " << log.All();
        }
    }
}

TEST_F(AudioLibrary, VolumesOfTheListenerAndOfChannels) {
    EXPECT_EQ("1", Run("return audio.getVolume()"));
    EXPECT_EQ("true,0", Run("return audio.setVolume(0), audio.getVolume()"));
    // Setting one channel leaves its neighbour alone: channel 2 reads 0.5 while channel 3 still
    // reads 1.
    EXPECT_EQ("true,0.5,1", Run(R"(
        return audio.setVolume(0.5, { channel = 2 }), audio.getVolume({ channel = 2 }), audio.getVolume({ channel = 3 })
    )"));
    // Without a channel the maximum applies to the channels too, so channel 31 also reports 0.25.
    EXPECT_EQ("true,0.25,0.25", Run(R"(
        return audio.setMaxVolume(0.25), audio.getMaxVolume(), audio.getMaxVolume({ channel = 31 })
    )"));
    EXPECT_EQ("true,0.5", Run("return audio.setMinVolume(0.5, { channel = 4 }), audio.getMinVolume({ channel = 4 })"));
    // Channel and source numbers that cannot exist answer false and raise no error.
    EXPECT_EQ("false,false,false", Run("return audio.isChannelPlaying(0), audio.isChannelActive(-3), "
                                       "audio.isSourcePlaying(0)"));
}

TEST_F(AudioLibrary, ChannelsAndTheirCounts) {
    EXPECT_EQ("32,32,0,0,32,0,true", Run(R"(
        return audio.freeChannels, audio.unreservedFreeChannels, audio.usedChannels, audio.unreservedUsedChannels,
            audio.totalChannels, audio.reservedChannels, audio.supportsSessionProperty
    )"));
    // With channels 1 and 2 reserved, automatic selection starts at 3. The looping tone keeps that
    // channel busy for the checks that follow.
    EXPECT_EQ("2,3,true,3", Run(R"(
        local reserved = audio.reserveChannels(2)
        local channel, source = audio.play(audio.loadSound("tone.wav"), { loops = -1 })
        return reserved, channel, audio.isChannelPlaying(channel), audio.getChannelFromSource(source)
    )"));
    // Lua evaluates the list from left to right, so channel 3 is already paused when the free
    // channels are counted. A paused channel still counts as used: 32 - 1 leaves 31 free, and
    // taking off the 2 reserved ones leaves 29.
    EXPECT_EQ("4,true,1,1,31,29", Run(R"(
        local free, source = audio.findFreeChannel()
        return free, source > 0, audio.countUsedChannels(), audio.pause(3), audio.countFreeChannels(),
            audio.countUnreservedFreeChannels()
    )"));
    EXPECT_EQ("true,false,1", Run("return audio.isChannelPaused(3), audio.isChannelPlaying(3), audio.resume()"));
    // Asking from channel 1 explicitly can return a reserved channel. Calling reserveChannels
    // without an argument reads the current number and does not change it.
    EXPECT_EQ("1,2", Run("return audio.findFreeChannel(1), audio.reserveChannels()"));
}

TEST_F(AudioLibrary, HandlesAndKeys) {
    // Loading the same path twice gives the same handle, so the two values compare equal.
    EXPECT_EQ("true,250,true", Run(R"(
        local a = audio.loadSound("tone.wav")
        local b = audio.loadSound("tone.wav")
        return a == b, audio.getDuration(a), type(a) == "userdata"
    )"));
    // The two loaders treat a wrong argument differently: loadSound returns one nil, loadStream
    // returns no value at all.
    EXPECT_EQ("nil", Run("return audio.loadSound({})"));
    EXPECT_EQ("0", Run("return select('#', audio.loadStream(7))"));

    // A handle stays dead after its sound goes, even when a new sound takes
    // the same memory.
    const std::string result = Run(R"(
        local h = audio.loadSound("blip.wav")
        audio.dispose(h)
        local again = audio.loadSound("blip.wav")
        local ok, message = pcall(audio.dispose, h)
        return again ~= h, ok, message
    )");
    // Only the start is compared, because the error text follows the two booleans. They say that
    // the new handle differs from the old one and that disposing the old one raised an error.
    EXPECT_EQ(0u, result.find("true,false,"));
    EXPECT_NE(std::string::npos, result.find("Warning: audio.dispose: invalid sound object")) << result;
    EXPECT_NE(std::string::npos, Run("return audio.getDuration(nil)").find("audio.getDuration: invalid sound"));

    log.Clear();
    EXPECT_EQ("nil", Run("return audio.foo"));
    EXPECT_TRUE(log.Contains("Unsupported key: foo in audio library")) << log.All();

    log.Clear();
    EXPECT_EQ("nil", Run("return audio.loadSound('clip.m4a')"));
    EXPECT_TRUE(log.Contains("audio.loadSound() failed to create sound 'clip.m4a'")) << log.All();
}

// A broken file warns the same whatever its kind: the function, then the
// file that could not be decoded.
TEST_F(AudioLibrary, ABrokenFileOfAnyKindWarnsTheSame) {
    // All three files get the same few bytes, which hold no playable audio, so the extension is
    // the only difference between the rounds.
    for (const char* name : {"clip.m4a", "clip.caf", "clip.wav"}) {
        FILE* f = std::fopen(Resource(name).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs("....ftypM4A ", f);
        // The file must be closed before the load, or the buffered bytes might not be on disk yet.
        std::fclose(f);
        log.Clear();
        EXPECT_EQ("nil", Run(std::string("return audio.loadStream('") + name + "')"));
        EXPECT_TRUE(log.Contains(std::string("audio.loadStream() failed to create stream '") + name + "'")) << log.All();
        EXPECT_TRUE(log.Contains(Resource(name) + "' could not be decoded")) << log.All();
    }
}

TEST_F(AudioLibrary, SeekAndRewind) {
    Run(R"(
        events = 0
        tone = audio.loadSound("tone.wav")
        channel = audio.play(tone, { onComplete = function() events = events + 1 end })
    )");
    // Seeking to 200 ms leaves 50 ms of the 250 ms tone, so advancing by 70 ms is enough to bring
    // the completion.
    EXPECT_EQ("true", Run("return audio.seek(200, channel)"));
    Advance(70);
    EXPECT_EQ("1", Run("return events"));
    log.Clear();
    EXPECT_EQ("0", Run("return select('#', audio.seek())"));
    EXPECT_TRUE(log.Contains("audio.seek() requires parameters"));
    EXPECT_EQ("0", Run("return select('#', audio.rewind('x'))"));
    EXPECT_TRUE(log.Contains("audio.rewind() called with unexpected parameter type"));
    // The tone has ended by now. Rewinding its handle still succeeds, while rewinding without an
    // argument answers false.
    EXPECT_EQ("true,false", Run("return audio.rewind(tone), audio.rewind()"));
}

TEST_F(AudioLibrary, FadesAndDelayedStops) {
    // Every channel loops without end, so an event can only come from the calls below and never
    // from a tone running out.
    Run(R"(
        events = {}
        local tone = audio.loadSound("tone.wav")
        for channel = 1, 3 do
            audio.play(tone, { channel = channel, loops = -1, onComplete = function(e)
                events[#events + 1] = e.channel
            end })
        end
    )");
    // The fade-out stops channel 1 at 100 ms, and the delayed stop ends channel 3 at 200 ms. A
    // plain fade only changes the volume, so channel 2 plays on at 0.5 and sends no event. The
    // checks at 150 ms and 250 ms lie on either side of the second stop.
    EXPECT_EQ("1,1,1", Run(R"(
        return audio.fadeOut({ channel = 1, time = 100 }), audio.fade({ channel = 2, time = 50, volume = 0.5 }),
            audio.stopWithDelay(200, 3)
    )"));
    Advance(150);
    EXPECT_EQ("1", Run("return table.concat(events, ' ')"));
    EXPECT_EQ("0.5", Run("return audio.getVolume({ channel = 2 })"));
    Advance(100);
    EXPECT_EQ("1 3", Run("return table.concat(events, ' ')"));
}

TEST_F(AudioLibrary, SessionPropertiesByType) {
    EXPECT_EQ("2004384122,1634558569", Run("return audio.ActiveMode, audio.AmbientMixMode"));
    // The property was set to 1 just before, so the first value proves the round trip; the other
    // two are only read.
    EXPECT_EQ("1,0,44100", Run(R"(
        audio.setSessionProperty(audio.OverrideMixWithOthers, 1)
        return audio.getSessionProperty(audio.OverrideMixWithOthers), audio.getSessionProperty(audio.OtherAudioIsPlaying),
            audio.getSessionProperty(1752658802)
    )"));
    EXPECT_EQ("1634558569", Run(R"(
        audio.setSessionProperty(audio.MixMode, audio.AmbientMixMode)
        return audio.getSessionProperty(audio.MixMode)
    )"));
    log.Clear();
    // Too few arguments are logged and nothing is returned. A value of the wrong type, such as the
    // boolean below, raises an error instead.
    EXPECT_EQ("0", Run("return select('#', audio.setSessionProperty(1))"));
    EXPECT_TRUE(log.Contains("audio.setSessionProperty() called with incorrect number of arguments"));
    EXPECT_NE(std::string::npos, Run("return audio.setSessionProperty(audio.OverrideMixWithOthers, true)").find("error"));
}

TEST_F(AudioLibrary, FlushedCallbacksAreDroppedAndTheirChannelsHalted) {
    // Channel 3 is stopped and started again within one script, so the flush meets a channel whose
    // earlier sound was stopped while a newer one plays on it.
    Run(R"(
        calls = 0
        local tone = audio.loadSound("tone.wav")
        audio.play(tone, { channel = 1, onComplete = function() calls = calls + 1 end })
        audio.play(tone, { channel = 2 })
        audio.play(tone, { channel = 3, loops = -1 })
        audio.stop(3)
        audio.play(tone, { channel = 3 })
    )");
    Player().FlushChannelCallbacks();
    // 400 ms is longer than the tone, so a listener that survived the flush would have been called
    // by now.
    Advance(400);
    EXPECT_EQ("0,0", Run("return calls, audio.usedChannels"));
}

TEST_F(AudioLibrary, TheCacheCountsUsesOfAPath) {
    Vun::PlatformOpenALPlayer& player = Player();
    Vun::PlatformOpenALPlayer::Sound* a = player.LoadSound(Resource("tone.wav").c_str());
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, player.LoadSound(Resource("tone.wav").c_str()));
    // The handle is taken while the sound is alive, because it is used afterwards to ask whether
    // the player still knows the sound.
    void* handle = player.GetHandle(a);
    // Two loads made two uses, so the first Dispose only lowers the count. The second one ends the
    // sound, and the handle then resolves to null.
    player.Dispose(a);
    EXPECT_EQ(a, player.GetSound(handle)) << "one use is left";
    player.Dispose(a);
    EXPECT_EQ(nullptr, player.GetSound(handle));

    // Streams are not cached, unless they turn out to fit in one buffer.
    Vun::PlatformOpenALPlayer::Sound* stream = player.LoadStream(Resource("long.ogg").c_str(), 0, 0, 0, 0);
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(Vun::AudioMixer::IsDecodedWhole(stream));
    EXPECT_NE(stream, player.LoadStream(Resource("long.ogg").c_str(), 0, 0, 0, 0));
    // This file is short enough to be decoded whole, so the stream enters the cache and the
    // LoadSound below returns the same object. That makes two uses again, and two calls to Dispose
    // are needed.
    Vun::PlatformOpenALPlayer::Sound* small = player.LoadStream(Resource("blip.wav").c_str(), 0, 0, 0, 0);
    EXPECT_EQ(small, player.LoadSound(Resource("blip.wav").c_str()));
    void* smallHandle = player.GetHandle(small);
    player.Dispose(small);
    EXPECT_EQ(small, player.GetSound(smallHandle));
    player.Dispose(small);
    EXPECT_EQ(nullptr, player.GetSound(smallHandle));
    // Disposing null has to be accepted without effect.
    player.Dispose(nullptr);
}

TEST_F(AudioLibrary, MasterVolumeZeroReadsBackAsZero) {
    EXPECT_TRUE(Player().SetMasterVolume(0.0f));
    // The two getters disagree here: the player reports the 0 that was asked for, while the mixer
    // holds a tiny positive gain. One cannot stand in for the other.
    EXPECT_EQ(0.0f, Player().GetMasterVolume());
    EXPECT_GT(Player().GetMixer().GetMasterVolume(), 0.0f) << "OpenAL is given the smallest normal gain";
}

// A session that cannot be made active again.
class StubbornSession : public Vun::AudioSessionManager {
public:
    // Deactivating succeeds whatever fRefuse says. Activating while fRefuse is set returns false
    // and leaves the session inactive.
    bool SetAudioSessionActive(bool active) override {
        fActive = active && !fRefuse;
        return active ? !fRefuse : true;
    }
    bool fRefuse = false;
    bool fActive = true;
};

TEST_F(AudioLibrary, InterruptionsPauseAndResumeWhatPlayed) {
    StubbornSession session;
    // The manager is given a pointer to a local object, so it has to be reset before this test
    // returns.
    Vun::AudioSessionManager::SetInstance(&session);
    Run(R"(
        local tone = audio.loadSound("tone.wav")
        audio.play(tone, { channel = 1, loops = -1 })
        audio.play(tone, { channel = 2, loops = -1 })
        audio.pause(2)
    )");
    Vun::PlatformOpenALPlayer& player = Player();
    // The interruption pauses channel 1, which was playing. Channel 2 had been paused by the
    // script, and the player must keep the two apart so that it later resumes only what it paused
    // itself.
    player.BeginInterruption();
    EXPECT_TRUE(player.IsInInterruption());
    EXPECT_FALSE(session.fActive);
    EXPECT_EQ("false,true", Run("return audio.isChannelPlaying(1), audio.isChannelPaused(2)"));

    // By default a refused session aborts the resume, and channel 1 stays silent. The player still
    // remembers what to resume, so EndInterruption can be called again.
    session.fRefuse = true;
    player.EndInterruption();
    EXPECT_EQ("false", Run("return audio.isChannelPlaying(1)")) << "the session refused: nothing resumes";
    // The session still refuses at this point. Only the changed setting lets the second
    // EndInterruption resume channel 1, and channel 2 stays paused.
    player.SetAbortResumeOnSessionFailure(false);
    EXPECT_FALSE(player.GetAbortResumeOnSessionFailure());
    player.EndInterruption();
    EXPECT_EQ("true,true", Run("return audio.isChannelPlaying(1), audio.isChannelPaused(2)"));
    EXPECT_FALSE(player.IsInInterruption());

    // The session cooperates again, so suspending and resuming are checked without a refusal in
    // the way.
    session.fRefuse = false;
    player.Suspend();
    EXPECT_TRUE(player.IsSuspended());
    EXPECT_EQ("false", Run("return audio.isChannelPlaying(1)"));
    player.Resume();
    EXPECT_FALSE(player.IsSuspended());
    EXPECT_EQ("true", Run("return audio.isChannelPlaying(1)"));
    // This must come before `session` goes out of scope, or the manager would be left with a
    // dangling pointer.
    Vun::AudioSessionManager::SetInstance(nullptr);
}

class AudioLibraryWithoutPlayer : public AudioFixture {
protected:
    bool WithPlayer() const override { return false; }
};

TEST_F(AudioLibraryWithoutPlayer, AnswersWithoutTouchingAPlayer) {
    log.Clear();
    // Without a player the call logs a message and returns no value, where it would otherwise
    // return a number.
    EXPECT_EQ("0", Run("return select('#', audio.reserveChannels(2))"));
    EXPECT_TRUE(log.Contains("audio.reserveChannels() called with no valid audio player"));
    // The load gives nil, and playing that nil gives 0 for both channel and source. Even the
    // channel count reads 0 and not 32, so a script gets plain values and no error.
    EXPECT_EQ("nil,0,0,0,0,false", Run(R"(
        local h = audio.loadSound("tone.wav")
        local channel, source = audio.play(h)
        return h, channel, source, audio.stop(), audio.freeChannels, audio.isChannelPlaying(1)
    )"));
}

TEST(AudioSessionManager, TheBaseAlwaysHasAnActiveSession) {
    Vun::AudioSessionManager* session = Vun::AudioSessionManager::GetInstance();
    EXPECT_EQ(session, Vun::AudioSessionManager::GetInstance());
    Vun::AudioSessionManager base;
    // The base class accepts the request to deactivate but stays active, as the next line shows. A
    // platform with real sessions has to override this, as StubbornSession does above.
    EXPECT_TRUE(base.SetAudioSessionActive(false));
    EXPECT_TRUE(base.AudioSessionActive());
    EXPECT_FALSE(base.SupportsBackgroundAudio());
    EXPECT_FALSE(base.AllowsAudioDuringScreenLock());
    EXPECT_FALSE(base.InInterruption());
    EXPECT_FALSE(base.SetProperty(Vun::AudioSessionCode("hwsr"), Vun::AudioSessionManager::kFloat64, 8000.0));
}

} // namespace
