// 200 concurrent small requests to a loopback HTTP server through the network
// library, driven by the host's main run loop as a game drives them: the
// whole time until the last "ended" event (total_ms) and the longest single
// turn of the main loop in that time (longest_turn_ms), which is what a frame
// would wait for. Between turns the benchmark waits on the sockets, as the
// windowed host waits for its next frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "BenchPlatform.h"
#include "KestroLuaLibrary.h"
#include "KestroNetworkLibrary.h"
#include "Vun_HeadlessHost.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"
#include "host_plugin_context.h"
#include "loopback_http_server.h"

extern "C" {
#include "lauxlib.h"
int luaopen_network(lua_State* L);
}

namespace {

constexpr int kRequests = 200;

void BM_NetworkConcurrentRequests(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path() / "kestro-network-bench";
    std::filesystem::create_directories(folder);
    KestroTest::LoopbackHttpServer server(folder);
    Vun::HeadlessHost host;
    VunTest::HostPluginContext context(host);
    KestroBench::Platform platform;
    Vun::Runtime runtime(platform);
    lua_State* L = runtime.VMState();
    Vun::LuaContext::InitializeLibraries(L);
    KestroLibraryInitialize(L);
    Kestro::IOSLoader::Register(L, &context);
    // The benchmark does not export the engine: the entry point is named.
    Kestro::IOSLoader::RegisterCompiledIn("network", &luaopen_network);
    luaL_dostring(L, "network = require('network')");
    Kestro::ConnectionManager& manager = Kestro::NetworkLibrary::FromState(L)->GetConnectionManager();
    const std::string start = "ended = 0; for i = 1, " + std::to_string(kRequests) + " do network.request('" +
                              server.Url() + "/hello', 'GET', function(e) if e.phase == 'ended' and "
                              "not e.isError then ended = ended + 1 end end) end";

    double longestTurn = 0.0;
    double total = 0.0;
    int runs = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        luaL_dostring(L, start.c_str());
        for (;;) {
            lua_getglobal(L, "ended");
            const int ended = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            if (ended >= kRequests || manager.GetConnectionCount() == 0) {
                break;
            }
            manager.WaitForActivity(5);
            const auto turn = Clock::now();
            host.RunFor(0.004);
            longestTurn = std::max(longestTurn, std::chrono::duration<double, std::milli>(Clock::now() - turn).count());
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        ++runs;
        lua_getglobal(L, "ended");
        if (lua_tointeger(L, -1) != kRequests) {
            state.SkipWithError("not every request ended well");
        }
        lua_pop(L, 1);
    }
    state.counters["total_ms"] = total / runs;
    state.counters["longest_turn_ms"] = longestTurn;
    server.Release();
}

BENCHMARK(BM_NetworkConcurrentRequests)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
