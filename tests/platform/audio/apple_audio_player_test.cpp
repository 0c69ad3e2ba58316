// The platform's simple sound player on the OpenAL player's channels.
#include "audio_session_fixture.h"

#include "Vun_AppleAudioPlayer.h"

namespace {

// Takes the platform's sound player through loading, playing, pausing, stopping and destruction,
// checking which mixer channel it holds and what its Lua listener hears. MakePlayer zeroes the Lua
// global completions and installs the listener; the tests then move time on with Advance and read
// the counter back through Run as a string. The counter rises when a sound runs to its own end,
// and stays at 0 when the player is stopped, loses its channel or is destroyed.
class AppleAudioPlayerTest : public AudioTest::AudioFixture {
protected:
    // A player whose listener counts "completion" events in completions.
    std::unique_ptr<Vun::AppleAudioPlayer> MakePlayer() {
        auto player = std::make_unique<Vun::AppleAudioPlayer>(session->runtime.VMContext()->GetStateHandle());
        Run("completions = 0");
        // The chunk leaves the listener function on top of the Lua stack, where index -1 finds it;
        // the pop afterwards balances the stack.
        luaL_dostring(session->L, "return function(e) if e.name == 'completion' then completions = completions + 1 end end");
        player->SetListener(session->L, -1);
        lua_pop(session->L, 1);
        return player;
    }
};

TEST_F(AppleAudioPlayerTest, PlaysOnceAndTellsItsListener) {
    auto player = MakePlayer();
    EXPECT_FALSE(player->Load(nullptr));
    ASSERT_TRUE(player->Load(Resource("tone.wav").c_str()));
    player->Play();
    ASSERT_GE(player->GetChannel(), 0);
    player->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(0.5f, player->GetVolume());
    EXPECT_FLOAT_EQ(0.5f, Player().GetVolumeChannel(player->GetChannel()));
    Advance(200);
    EXPECT_EQ("0", Run("return completions"));
    Advance(100);
    EXPECT_EQ("1", Run("return completions"));
    EXPECT_EQ(-1, player->GetChannel());
}

TEST_F(AppleAudioPlayerTest, StoppedOrTakenOverItSaysNothing) {
    auto player = MakePlayer();
    player->Load(Resource("tone.wav").c_str());
    player->Play();
    Advance(50);
    player->Pause();
    EXPECT_EQ(1, Player().IsPausedChannel(player->GetChannel()));
    player->Resume();
    player->Stop();
    EXPECT_EQ(0, Player().CountAllUsedChannels());

    player->Play();
    const int channel = player->GetChannel();
    // Lua counts channels from 1 and the player from 0, so channel + 1 names the very channel the
    // player was using.
    Run("audio.play(audio.loadSound('blip.wav'), { channel = " + std::to_string(channel + 1) + " })");
    player->Pause();
    EXPECT_EQ(0, Player().IsPausedChannel(channel)) << "the channel is no longer the player's";
    Advance(400);
    EXPECT_EQ("0", Run("return completions"));
}

TEST_F(AppleAudioPlayerTest, ALoopingSoundNeverCompletes) {
    auto player = MakePlayer();
    player->SetLooping(true);
    player->Load(Resource("blip.wav").c_str());
    player->Play();
    Advance(100);
    EXPECT_EQ(1, Player().IsPlayingChannel(player->GetChannel()));
    player.reset();  // stops it without a completion
    EXPECT_EQ(0, Player().CountAllUsedChannels());
    Advance(20);
    EXPECT_EQ("0", Run("return completions"));
}

} // namespace
