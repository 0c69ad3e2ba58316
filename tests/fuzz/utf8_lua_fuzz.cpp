// Fuzzes the "plugin.utf8" module with hostile text, patterns, replacements
// and positions: every function either answers or raises a Lua error, and
// reads and writes only inside its strings.
//
// The input is taken apart by FuzzedDataProvider: a subject, a pattern, a
// replacement and three numbers. The subject stays short and the pattern has
// at most three repetition items, since a pattern with k of them over n
// characters takes n^k steps by its nature, as string.find's do; the fuzzer
// would otherwise report that as a hang.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Vun_LuaLibUtf8.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

const char kScript[] = R"lua(
local u, s, p, r, i, j, k = ...
local function try(f, ...) return pcall(f, ...) end
try(u.len, s, i, j)
try(u.len, s)
try(u.char, i, j, k)
try(u.codepoint, s, i, j)
try(u.offset, s, i, j)
try(u.offset, s, i)
try(function() for _, c in u.codes(s) do end end)
try(u.sub, s, i, j)
try(u.byte, s, i, j)
try(u.upper, s)
try(u.lower, s)
try(u.reverse, s)
try(u.insert, s, i, p)
try(u.insert, s, p)
try(u.remove, s, i, j)
try(u.width, s, i % 2 == 0, j)
try(u.width, i, true, k)
try(u.escape, s)
try(u.escape, p)
try(u.find, s, p, i)
try(u.find, s, p, j, true)
try(u.match, s, p, i)
try(function() local n = 0 for a, b in u.gmatch(s, p) do n = n + 1 if n > 200 then break end end end)
try(u.gsub, s, p, r, k % 8)
try(u.gsub, s, p, r)
try(u.gsub, s, p, {a = "x", [s] = r})
try(u.gsub, s, p, function(a, b) return b end)
try(u.gsub, s, p, function(a) error(a) end)
try(u.find, s, u.charpattern)
try(u.gsub, s, u.charpattern, "%0%0")
)lua";

constexpr size_t kMaxSubject = 48;
constexpr size_t kMaxPattern = 24;
constexpr size_t kMaxReplacement = 16;
constexpr int kMaxRepetitions = 3;

int Repetitions(const std::string& pattern) {
  int count = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%') {
      ++i;
    } else if (pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '-' || pattern[i] == '?') {
      ++count;
    }
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string subject = provider.ConsumeRandomLengthString(kMaxSubject);
  const std::string pattern = provider.ConsumeRandomLengthString(kMaxPattern);
  const std::string replacement = provider.ConsumeRandomLengthString(kMaxReplacement);
  const double numbers[3] = {
      static_cast<double>(provider.ConsumeIntegral<int16_t>()),
      static_cast<double>(provider.ConsumeIntegral<int16_t>()),
      provider.ConsumeBool() ? static_cast<double>(provider.ConsumeIntegral<int32_t>())
                             : provider.ConsumeFloatingPoint<double>(),
  };
  if (Repetitions(pattern) > kMaxRepetitions) {
    return -1;
  }

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kScript) != 0) {
    abort();
  }
  Vun::LuaLibUtf8::Open(L);
  lua_pushlstring(L, subject.data(), subject.size());
  lua_pushlstring(L, pattern.data(), pattern.size());
  lua_pushlstring(L, replacement.data(), replacement.size());
  for (double number : numbers) {
    lua_pushnumber(L, number);
  }
  if (lua_pcall(L, 7, 0, 0) != 0) {
    abort();
  }
  lua_close(L);
  return 0;
}
