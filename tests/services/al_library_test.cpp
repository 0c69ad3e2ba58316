// The `al` library on the player's OpenAL context.
#include "audio_session_fixture.h"

#include <AL/al.h>

namespace {

class AlLibrary : public AudioTest::AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        // The first audio call starts the mixer and makes its context current.
        ASSERT_EQ("0", Run("return audio.reserveChannels()"));
    }
};

TEST_F(AlLibrary, ConstantsAreTheHeadersValues) {
    struct Case {
        const char* name;
        int value;
    };
    // Apart from -1 for INVALID, the expected numbers come from the OpenAL header at compile time.
    // ILLEGAL_COMMAND and INVALID_OPERATION are two names for one value.
    const Case cases[] = {
        {"INVALID", -1},
        {"NONE", AL_NONE},
        {"SOURCE_RELATIVE", AL_SOURCE_RELATIVE},
        {"ORIENTATION", AL_ORIENTATION},
        {"STOPPED", AL_STOPPED},
        {"FORMAT_STEREO16", AL_FORMAT_STEREO16},
        {"ILLEGAL_COMMAND", AL_INVALID_OPERATION},
        {"INVALID_OPERATION", AL_INVALID_OPERATION},
        {"EXTENSIONS", AL_EXTENSIONS},
        {"EXPONENT_DISTANCE_CLAMPED", AL_EXPONENT_DISTANCE_CLAMPED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::to_string(c.value), Run(std::string("return al.") + c.name)) << c.name;
    }
    // The count covers the numeric fields of the table, so adding or dropping a constant means
    // changing 64.
    EXPECT_EQ("1.1,64", Run(R"(
        local count = 0
        for key, value in pairs(al) do
            if type(value) == "number" then count = count + 1 end
        end
        return al._VERSION, count
    )"));
}

TEST_F(AlLibrary, ValuesTakeTheShapeOfTheirParameter) {
    // The parameter decides how many values come back: six for an orientation, three for a
    // position or velocity, one for a gain.
    EXPECT_EQ("6", Run("return select('#', al.Get(al.ORIENTATION))"));
    EXPECT_EQ("true", Run("return #al.Get(al.VERSION) > 0"));
    EXPECT_EQ("0.5", Run("al.Listener(al.GAIN, 0.5) return al.GetListener(al.GAIN)"));
    EXPECT_EQ("1,2,3", Run("al.Listener(al.POSITION, 1, 2, 3) return al.GetListener(al.POSITION)"));
    EXPECT_EQ("0,0,-1,0,1,0", Run("al.Listener(al.ORIENTATION, 0, 0, -1, 0, 1, 0) return al.GetListener(al.ORIENTATION)"));

    // `source` is assigned without `local`, so it is a global that the later Run calls can still
    // read.
    Run("source = audio.getSourceFromChannel(1)");
    // Looping is set with the number 1 but read back as a boolean.
    EXPECT_EQ("false,true", Run(R"(
        local before = al.GetSource(source, al.LOOPING)
        al.Source(source, al.LOOPING, 1)
        return before, al.GetSource(source, al.LOOPING)
    )"));
    EXPECT_EQ("4,5,6", Run("al.Source(source, al.VELOCITY, 4, 5, 6) return al.GetSource(source, al.VELOCITY)"));
    EXPECT_EQ("0.25", Run("al.Source(source, al.PITCH, 0.25) return al.GetSource(source, al.PITCH)"));
    EXPECT_EQ(std::to_string(AL_INITIAL), Run("return al.GetSource(source, al.SOURCE_STATE)"));
    // OpenAL keeps an error until it is read, so the first GetError discards any left over. Only
    // then does the second one speak for the Source call.
    EXPECT_EQ("0", Run("al.GetError() al.Source(source, al.GAIN, 1) return al.GetError()"));
    EXPECT_EQ(std::to_string(AL_INVALID_NAME), Run("al.Source(123456, al.GAIN, 1) return al.GetError()"));
}

// Each case expects a raised error whose text Run returns. The getters share one message and the
// setters another, so al.Get and al.GetListener are also reported as alGetSource*.
TEST_F(AlLibrary, UnhandledParametersRaise) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"al.GetSource(source, al.ORIENTATION)", "Unhandled parameter type for alGetSource*"},
        {"al.Get(al.PLAYING)", "Unhandled parameter type for alGetSource*"},
        {"al.GetListener(al.VENDOR)", "Unhandled parameter type for alGetSource*"},
        {"al.Source(source, al.ORIENTATION, 0, 0, 0, 0, 0, 0)", "Unhandled parameter type for alSource*"},
        {"al.Listener(al.VENDOR, 1)", "Unhandled parameter type for alSource*"},
    };
    Run("source = audio.getSourceFromChannel(2)");
    for (const Case& c : cases) {
        EXPECT_NE(std::string::npos, Run(c.code).find(c.message)) << c.code;
    }
}

TEST_F(AlLibrary, GlobalStateSetters) {
    // The distance model is set but not read back; for that call the test only shows that it
    // raises nothing.
    EXPECT_EQ("2,1.5,300", Run(R"(
        al.DopplerFactor(2)
        al.DopplerVelocity(1.5)
        al.SpeedOfSound(300)
        al.DistanceModel(al.LINEAR_DISTANCE)
        return al.Get(al.DOPPLER_FACTOR), al.Get(al.DOPPLER_VELOCITY), al.Get(al.SPEED_OF_SOUND)
    )"));
    EXPECT_EQ("false,true", Run(R"(return al.IsExtensionPresent("AL_NO_SUCH_thing"), al.GetEnumValue("AL_GAIN") == al.GAIN)"));
}

} // namespace
