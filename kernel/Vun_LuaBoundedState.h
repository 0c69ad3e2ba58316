// A Lua state for scripts that only describe data (the game's build settings):
// its memory is bounded by its allocator and its running time by a deadline
// that no script can catch, inside C functions too (long pattern matches).
#pragma once

#include <chrono>
#include <cstddef>

struct lua_State;
struct lua_Debug;

namespace Vun {

class LuaBoundedState {
public:
    LuaBoundedState(size_t maxMemory, double maxSeconds);
    ~LuaBoundedState();
    LuaBoundedState(const LuaBoundedState&) = delete;
    LuaBoundedState& operator=(const LuaBoundedState&) = delete;

    // Null when the state could not be made.
    lua_State* Get() const { return fL; }

    // Starts the clock. Call it once the libraries are open: the functions
    // that catch errors (pcall, xpcall, coroutine.resume, load) are replaced
    // by forms that pass the time limit's error on, and the debug library is
    // taken away.
    void Start();

    // The deadline has passed: whatever the state reports, it ran too long.
    bool Expired() const { return fExpired; }

private:
    static void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize);
    static void Hook(lua_State* L, lua_Debug* ar);
    static LuaBoundedState* Of(lua_State* L);
    static int RethrowingCall(lua_State* L);
    static int GuardedXPCall(lua_State* L);
    static int GuardedHandler(lua_State* L);
    static int RaiseIfExpired(lua_State* L);
    void Wrap(const char* table, const char* name, int (*wrapper)(lua_State*));

    lua_State* fL = nullptr;
    size_t fUsed = 0;
    size_t fMaxMemory;
    std::chrono::steady_clock::duration fMaxTime;
    std::chrono::steady_clock::time_point fDeadline;
    bool fExpired = false;
};

} // namespace Vun
