// A runtime whose OpenAL player renders on the loopback device only when the
// test says so, with the `audio` library open, and sound files in its
// resource folder. Advance(ms) renders that much sound and runs the
// scheduler, so completions reach Lua as they would at the next frame.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lua_run.h"
#include "ServiceTestPlatform.h"
#include "sound_files.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibAudio.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_PlatformOpenALPlayer.h"
#include "Vun_Runtime.h"
#include "Vun_Scheduler.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace AudioTest {

struct Session {
    Session(const std::string& root, bool withPlayer) : platform(root), runtime(platform) {
        L = runtime.VMState();
        luaL_openlibs(L);
        Vun::LuaLibSystem::Open(L);
        lua_pop(L, 1);
        if (withPlayer) {
            Vun::PlatformOpenALPlayer::SetOutput(Vun::PlatformOpenALPlayer::Output::kManual);
            player = Vun::PlatformOpenALPlayer::RetainInstance();
            player->SetNotifier(new Vun::PlatformNotifier(runtime.VMContext()->GetStateHandle(), false));
            // The runtime releases it as it goes.
            runtime.SetAudioPlayer(player);
        }
        Vun::LuaLibAudio::Open(L);
        lua_pop(L, 1);
    }
    ~Session() { Vun::PlatformOpenALPlayer::SetOutput(Vun::PlatformOpenALPlayer::Output::kDevice); }

    std::string Run(const std::string& code) { return KestroTest::RunLua(L, code, ","); }

    void Advance(int ms) {
        player->GetMixer().Advance(static_cast<uint32_t>(int64_t(ms) * player->GetMixer().GetFrequency() / 1000));
        runtime.GetScheduler().Run();
    }

    VunServiceTest::ServiceTestPlatform platform;
    Vun::Runtime runtime;
    Vun::PlatformOpenALPlayer* player = nullptr;
    lua_State* L = nullptr;
};

class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SoundFiles::UseNullAudioDriver();
        clock.Install();
        const std::string resources = root.Path() + "/resources";
        std::filesystem::create_directories(resources);
        ASSERT_TRUE(SoundFiles::WriteSineWav(resources + "/tone.wav", 0.25));
        ASSERT_TRUE(SoundFiles::WriteSineWav(resources + "/blip.wav", 0.001));
        ASSERT_TRUE(SoundFiles::WriteSineOgg(resources + "/long.ogg", 0.5, 660.0));
        session = std::make_unique<Session>(root.Path(), WithPlayer());
    }
    void TearDown() override {
        session.reset();
        clock.Uninstall();
    }
    virtual bool WithPlayer() const { return true; }

    std::string Run(const std::string& code) { return session->Run(code); }
    void Advance(int ms) { session->Advance(ms); }
    Vun::PlatformOpenALPlayer& Player() { return *session->player; }
    std::string Resource(const char* name) const { return root.Path() + "/resources/" + name; }

    VunServiceTest::TempRoot root;
    Vun::VirtualClock clock{1000};
    VunServiceTest::ServiceLogCapture log;
    std::unique_ptr<Session> session;
};

} // namespace AudioTest
