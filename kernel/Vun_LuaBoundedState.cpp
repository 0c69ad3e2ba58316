#include "Vun_LuaBoundedState.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstdlib>

namespace Vun {

namespace {

// How many instructions (or pattern steps) run between two looks at the
// clock, until the deadline; after it, every one raises.
constexpr int kHookCount = 10000;

} // namespace

LuaBoundedState::LuaBoundedState(size_t maxMemory, double maxSeconds)
    : fMaxMemory(maxMemory),
      fMaxTime(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(maxSeconds)))
{
    fL = lua_newstate(&Allocate, this);
}

LuaBoundedState::~LuaBoundedState()
{
    if (fL)
    {
        lua_close(fL);
    }
}

void* LuaBoundedState::Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize)
{
    LuaBoundedState* self = static_cast<LuaBoundedState*>(ud);
    if (newSize == 0)
    {
        self->fUsed -= oldSize;
        std::free(ptr);
        return nullptr;
    }
    if (newSize > oldSize && self->fUsed + (newSize - oldSize) > self->fMaxMemory)
    {
        return nullptr;
    }
    void* grown = std::realloc(ptr, newSize);
    if (grown)
    {
        self->fUsed = self->fUsed - oldSize + newSize;
    }
    return grown;
}

LuaBoundedState* LuaBoundedState::Of(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<LuaBoundedState*>(ud);
}

void LuaBoundedState::Hook(lua_State* L, lua_Debug*)
{
    LuaBoundedState* self = Of(L);
    if (!self->fExpired && std::chrono::steady_clock::now() <= self->fDeadline)
    {
        return;
    }
    self->fExpired = true;
    // Once past the deadline the next instruction raises again, so a script
    // that catches the error cannot go on. Each coroutine has its own hook
    // settings, set here as it reaches one.
    lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
    luaL_error(L, "runs too long");
}

int LuaBoundedState::RaiseIfExpired(lua_State* L)
{
    if (Of(L)->fExpired)
    {
        return luaL_error(L, "runs too long");
    }
    return lua_gettop(L);
}

// pcall, coroutine.resume and load: the original (upvalue 1) catches as
// before, unless what it caught ends the run.
int LuaBoundedState::RethrowingCall(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return RaiseIfExpired(L);
}

// The handler of an error raised by the time limit runs inside the hook,
// where no hook is called, so a looping handler would never be stopped: past
// the deadline the script's handler is skipped.
int LuaBoundedState::GuardedHandler(lua_State* L)
{
    if (Of(L)->fExpired)
    {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int LuaBoundedState::GuardedXPCall(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushcclosure(L, &GuardedHandler, 1);
    return RethrowingCall(L);
}

void LuaBoundedState::Wrap(const char* table, const char* name, int (*wrapper)(lua_State*))
{
    if (table)
    {
        lua_getglobal(fL, table);
    }
    else
    {
        lua_pushvalue(fL, LUA_GLOBALSINDEX);
    }
    if (lua_istable(fL, -1))
    {
        lua_getfield(fL, -1, name);
        if (lua_isfunction(fL, -1))
        {
            lua_pushcclosure(fL, wrapper, 1);
            lua_setfield(fL, -2, name);
        }
        else
        {
            lua_pop(fL, 1);
        }
    }
    lua_pop(fL, 1);
}

void LuaBoundedState::Start()
{
    if (!fL)
    {
        return;
    }
    // The debug library could take the hook off, or reach the original
    // functions through the wrappers' upvalues.
    lua_pushnil(fL);
    lua_setglobal(fL, "debug");
    lua_getglobal(fL, "package");
    if (lua_istable(fL, -1))
    {
        lua_getfield(fL, -1, "loaded");
        if (lua_istable(fL, -1))
        {
            lua_pushnil(fL);
            lua_setfield(fL, -2, "debug");
        }
        lua_pop(fL, 1);
    }
    lua_pop(fL, 1);
    Wrap(nullptr, "pcall", &RethrowingCall);
    Wrap(nullptr, "xpcall", &GuardedXPCall);
    Wrap("coroutine", "resume", &RethrowingCall);
    // load calls its reader under protection.
    Wrap(nullptr, "load", &RethrowingCall);
    fExpired = false;
    fDeadline = std::chrono::steady_clock::now() + fMaxTime;
    lua_sethook(fL, &Hook, LUA_MASKCOUNT, kHookCount);
}

} // namespace Vun
