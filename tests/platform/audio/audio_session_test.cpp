// The platform's audio session: the session's own state, its typed
// properties, recording and movie categories, and interruptions pausing and
// resuming the sound player, together with the runtime's suspend and resume.
#include "audio_session_fixture.h"

#include "Vun_AudioSessionServices.h"
#include "Vun_IPhoneAudioSessionManager.h"

namespace {

using Implementation = Vun_IPhoneAudioSessionManagerImplementation;
using Services = Vun::AudioSessionServices;
using Vun::AudioSessionCode;

// Checks the audio session manager against AudioSessionServices, which the tests steer by
// injecting failures, interruptions and device changes. SessionState gives each test a new shared
// manager and has its sleeps recorded in this vector, so a wait costs no time and its length can
// be compared. The AudioSession tests look at activation, typed properties and categories alone,
// while AudioSessionWithPlayer adds two looping channels and watches from Lua how session events
// pause and resume them. Refused calls are recognised by the text they log.
std::vector<double> sSleeps;

// A fresh session per test, its pauses recorded instead of slept.
class SessionState {
public:
    // The old manager goes first, so that the next sharedManager() call starts from initial state
    // and not from what an earlier test left.
    SessionState() {
        Implementation::DestroySharedManager();
        Implementation::SetSleepFunction([](double seconds) { sSleeps.push_back(seconds); });
        sSleeps.clear();
    }
    // The background declaration and the sleep function are static settings that outlive a
    // manager, so both are put back here or they would carry over into the next test.
    ~SessionState() {
        Implementation::SetDeclaresBackgroundAudio(false);
        Implementation::SetSleepFunction(nullptr);
        Implementation::DestroySharedManager();
    }
};

class AudioSession : public ::testing::Test {
protected:
    // Looked up on each call, since SessionState destroys the shared manager between tests and a
    // kept reference would dangle.
    Implementation& Session() { return *Implementation::sharedManager(); }

    // Declared before log, so the manager is reset before capturing begins, and the capture ends
    // before the manager is destroyed.
    SessionState state;
    VunServiceTest::ServiceLogCapture log;
};

// Small values print as decimal, and the switch to hexadecimal falls between 199999 and 200000.
// Values whose four bytes are printable become quoted characters, highest byte first: 0x77 0x68
// 0x61 0x74 gives 'what'. Negative values follow the same split, -50 staying decimal while -200000
// shows its 32-bit pattern.
TEST(AudioSessionStatus, FormatsAsCharactersDecimalOrHexadecimal) {
    const struct {
        int32_t status;
        const char* text;
    } cases[] = {
        {-50, "-50"},
        {0, "0"},
        {199999, "199999"},
        {0x77686174, "'what'"},
        {0x21696e74, "'!int'"},
        {200000, "0x30d40"},
        {-200000, "0xfffcf2c0"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.text, Implementation::FormatStatus(c.status)) << c.status;
    }
}

TEST_F(AudioSession, ActivatingTwiceTouchesTheSessionOnce) {
    // Compared as a difference, because the services object is shared and its count need not start
    // at 0 here.
    const int before = Services::Get().GetActivationCalls();
    EXPECT_TRUE(Session().setAudioSessionActive(true));
    EXPECT_TRUE(Session().setAudioSessionActive(true));
    EXPECT_EQ(before + 1, Services::Get().GetActivationCalls());
    EXPECT_TRUE(Services::Get().IsActive());

    // A refused change still becomes the engine's record.
    Services::Get().SetFailure(Services::Operation::kSetActive, -50);
    EXPECT_FALSE(Session().setAudioSessionActive(false));
    EXPECT_TRUE(log.Contains("Error setting audio session active to 0! -50"));
    EXPECT_FALSE(Session().propertyBool(Implementation::kActiveProperty));
    EXPECT_FALSE(Session().audioSessionActive());
}

TEST_F(AudioSession, PropertiesByTheirTypes) {
    const struct {
        const char* code;
        char type;
    } types[] = {{"chbd", 'f'}, {"chov", 'f'}, {"cilt", 'f'}, {"colt", 'f'}, {"iobd", 'f'},
                 {"chsr", 'd'}, {"hwsr", 'd'}, {"wxyz", 'B'}, {"acat", 'I'}, {"cmix", 'I'}};
    for (const auto& t : types) {
        // AudioSessionCode takes a reference to an array of five chars, four characters and the
        // terminator, so the table's plain pointer has to be cast back to that array type. Every
        // code in the table must therefore be exactly four characters long.
        EXPECT_EQ(t.type, Session().propertyType(AudioSessionCode(*reinterpret_cast<const char(*)[5]>(t.code))))
            << t.code;
    }
    Vun::IPhoneAudioSessionManager& manager = *Vun::IPhoneAudioSessionManager::GetInstance();
    manager.SetPropertyFloat32(AudioSessionCode("iobd"), 0.005f);
    EXPECT_FLOAT_EQ(0.005f, manager.GetPropertyFloat32(AudioSessionCode("iobd")));
    EXPECT_FLOAT_EQ(1.0f, manager.GetPropertyFloat32(AudioSessionCode("chov")));
    EXPECT_DOUBLE_EQ(44100.0, manager.GetPropertyFloat64(AudioSessionCode("hwsr")));
    manager.SetPropertyUInt32(AudioSessionCode("cmix"), 1);
    EXPECT_EQ(1u, manager.GetPropertyUInt32(AudioSessionCode("cmix")));
    manager.SetPropertyBool(Implementation::kActiveProperty, false);
    EXPECT_FALSE(manager.GetPropertyBool(Implementation::kActiveProperty));
    EXPECT_FALSE(Services::Get().IsActive());

    // An unsupported code reads as 0 or false, so a caller can tell it from a real zero only by
    // the log. The status is itself four characters and prints as 'pty?'.
    EXPECT_EQ(0u, manager.GetPropertyUInt32(AudioSessionCode("nope")));
    EXPECT_TRUE(log.Contains("Error with AudioSessionGetProperty UInt32: 'pty?'"));
    EXPECT_FALSE(manager.GetPropertyBool(AudioSessionCode("nope")));
    EXPECT_TRUE(log.Contains("Error with AudioSessionGetProperty Bool: 'pty?'"));
    manager.SetPropertyUInt32(AudioSessionCode("othr"), 1);
    EXPECT_TRUE(log.Contains("Error with AudioSessionSetProperty UInt32: 'pty?'"));
    // Having a type does not make a property writable: chsr is known as a Float64 in the table
    // above, yet setting it is refused.
    manager.SetPropertyFloat64(AudioSessionCode("chsr"), 8000.0);
    EXPECT_TRUE(log.Contains("Error with AudioSessionSetProperty Float64: 'pty?'"));
    // The injected failure lasts beyond one call: the Float64 read and then the category read
    // inside AllowsAudioDuringScreenLock both report -50, and each falls back to zero or false.
    Services::Get().SetFailure(Services::Operation::kGetProperty, -50);
    EXPECT_EQ(0.0, manager.GetPropertyFloat64(AudioSessionCode("hwsr")));
    EXPECT_TRUE(log.Contains("Error with AudioSessionGetProperty Float64: -50"));
    EXPECT_FALSE(manager.AllowsAudioDuringScreenLock());
    EXPECT_TRUE(log.Contains("allowsAudioDuringScreenLock: Error getting audio session category! -50"));
}

TEST_F(AudioSession, RecordingTakesOverAManuallySetCategoryOnce) {
    Vun::IPhoneAudioSessionManager& manager = *Vun::IPhoneAudioSessionManager::GetInstance();
    const uint32_t ambient = AudioSessionCode("ambi");
    // Setting the category through the property call is what marks the session as manually
    // managed. Recording then logs its warning once, switches the category and clears that mark,
    // which is why the second round below adds no further warning.
    manager.SetPropertyUInt32(Implementation::kCategoryProperty, ambient);
    EXPECT_TRUE(Session().usingManualSessionManagment());
    EXPECT_FALSE(manager.AllowsAudioDuringScreenLock());

    manager.SetImplicitRecordingModeIfNecessary();
    EXPECT_EQ(1, log.Count("AudioSession categories are being managed manually"));
    EXPECT_EQ(Implementation::kPlayAndRecord, Session().audioSessionCategory());
    EXPECT_FALSE(Session().usingManualSessionManagment());
    EXPECT_TRUE(manager.AllowsAudioDuringScreenLock());
    manager.RestoreAudioSessionCategoryIfNecessary();
    EXPECT_EQ(ambient, Session().audioSessionCategory());

    manager.SetImplicitRecordingModeIfNecessary();
    // If this second call saved the current category, kPlayAndRecord would replace the saved
    // ambient one and the restore below would leave the session in recording mode.
    manager.SetImplicitRecordingModeIfNecessary();  // already recording: nothing saved over
    manager.RestoreAudioSessionCategoryIfNecessary();
    EXPECT_EQ(ambient, Session().audioSessionCategory());
    EXPECT_EQ(1, log.Count("AudioSession categories are being managed manually"));

    Services::Get().SetFailure(Services::Operation::kSetProperty, 0x77686174);
    // The category is already back to ambient, but a restore still sets it again, so the injected
    // failure shows up in the log.
    manager.RestoreAudioSessionCategoryIfNecessary();
    EXPECT_TRUE(log.Contains("restoreAudioSessionCategoryIfNecessary: Error setting audio session category! 'what'"));
}

TEST(AudioSessionStart, BackgroundAudioStartsInMediaPlayback) {
    for (bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "not declared");
        // Lives inside the loop, so its destructor clears the declaration and drops the manager
        // after each pass.
        SessionState state;
        // Has to come before the first sharedManager() call, because the new manager takes its
        // starting category, and both saved ones, from this declaration.
        Implementation::SetDeclaresBackgroundAudio(declared);
        Implementation& session = *Implementation::sharedManager();
        const uint32_t expected = declared ? Implementation::kMediaPlayback : Implementation::kSoloAmbient;
        EXPECT_EQ(declared, session.supportsBackgroundAudio());
        EXPECT_EQ(expected, session.audioSessionCategory());
        EXPECT_EQ(expected, session.savedPreviousSessionCategory());
        EXPECT_EQ(expected, session.savedBackgroundPreviousSessionCategory());
        EXPECT_EQ(declared, session.allowsAudioDuringScreenLock());
        EXPECT_FALSE(session.usingManualSessionManagment());
        EXPECT_FALSE(session.needToRestoreFromBackgroundOrScreenLock());
    }
}

// With the sound player: interruptions pause what plays and resume it.
class AudioSessionWithPlayer : public AudioTest::AudioFixture {
protected:
    // Both sounds loop without end, so a channel can fall silent only because something paused it.
    // Channel 2 is paused by hand as a control: a resume that restarted every channel would turn
    // its "true" into "false".
    void SetUp() override {
        AudioTest::AudioFixture::SetUp();
        Run(R"(
            local tone = audio.loadSound("tone.wav")
            audio.play(tone, { channel = 1, loops = -1 })
            audio.play(tone, { channel = 2, loops = -1 })
            audio.pause(2)
        )");
    }
    // Channel 1 plays, channel 2 paused: "true,true".
    std::string Playing() { return Run("return audio.isChannelPlaying(1), audio.isChannelPaused(2)"); }

    // As a member it is built before SetUp runs, so the fixture's session starts with the fresh
    // manager and the recorded sleep.
    SessionState state;
};

TEST_F(AudioSessionWithPlayer, AnInterruptionPausesUntilItEnds) {
    Implementation& session = *Implementation::sharedManager();
    EXPECT_EQ("true,true", Playing());
    Services::Get().BeginInterruption();
    EXPECT_TRUE(session.inInterruption());
    EXPECT_TRUE(Player().IsInInterruption());
    EXPECT_EQ("false,true", Playing());
    EXPECT_FALSE(session.audioSessionActive());
    EXPECT_TRUE(sSleeps.empty());

    Services::Get().EndInterruption();
    // Exactly one wait of one second, made when the interruption ends; the check above shows that
    // its beginning waits for nothing.
    EXPECT_EQ(std::vector<double>{1.0}, sSleeps);
    EXPECT_FALSE(session.inInterruption());
    EXPECT_TRUE(session.audioSessionActive());
    EXPECT_EQ("true,true", Playing()) << "what was paused before stays paused";

    // The output device going away and coming back.
    Services::Get().OutputDeviceRemoved();
    EXPECT_EQ("false,true", Playing());
    Services::Get().OutputDeviceAdded();
    EXPECT_EQ("true,true", Playing());
}

// The runtime's resume during an interruption cannot take the session back
// (the sound stays paused); an interruption that ends while the runtime is
// suspended leaves the sound to the runtime's resume.
TEST_F(AudioSessionWithPlayer, SuspendAndResumeAroundAnInterruption) {
    Vun::Runtime& runtime = session->runtime;
    Services::Get().BeginInterruption();
    runtime.Suspend(false);
    runtime.Resume(false);
    EXPECT_EQ("false,true", Playing());
    // The refusal status is 0x21696e74, which the log shows as characters. The failed activation
    // leaves channel 1 paused.
    EXPECT_TRUE(log.Contains("Error setting audio session active to 1! '!int'"));
    // The runtime has already resumed by now, so the end of the interruption is enough to bring
    // channel 1 back.
    Services::Get().EndInterruption();
    EXPECT_EQ("true,true", Playing());

    runtime.Suspend(false);
    Services::Get().BeginInterruption();
    Services::Get().EndInterruption();
    EXPECT_EQ("false,true", Playing()) << "the runtime is still away";
    runtime.Resume(false);
    EXPECT_EQ("true,true", Playing());
}

TEST_F(AudioSessionWithPlayer, MoviesPauseSoundUnlessItMixes) {
    Vun::IPhoneAudioSessionManager& manager = *Vun::IPhoneAudioSessionManager::GetInstance();
    manager.PrepareAudioSystemForMoviePlayback();
    EXPECT_EQ("false,true", Playing());
    manager.RestoreAudioSystemFromMoviePlayback();
    EXPECT_EQ("true,true", Playing());

    // With mixing on, the same pair of calls must leave channel 1 playing throughout, and the
    // restore has nothing to resume.
    manager.SetPropertyUInt32(Implementation::kMixWithOthersProperty, 1);
    manager.PrepareAudioSystemForMoviePlayback();
    EXPECT_EQ("true,true", Playing());
    manager.RestoreAudioSystemFromMoviePlayback();
    EXPECT_EQ("true,true", Playing());
}

TEST_F(AudioSessionWithPlayer, TheHardwareRateIsTheOutputDevicesFrequency) {
    // 1752658802 is 0x68777372, the bytes of 'hwsr' with the first character highest, since Lua
    // passes the property code as a plain number.
    EXPECT_EQ(std::to_string(Player().GetMixer().GetFrequency()), Run("return audio.getSessionProperty(1752658802)"));
}

} // namespace
