// Fuzzes the compiled-chunk reader (luaL_loadbuffer on binary chunks).
//
// The first input byte chooses the mode: odd = the rest of the input follows
// a valid header as it is; even = a valid chunk (one of a few made at start)
// is damaged by (offset, value) edits taken from the input and optionally
// truncated, which reaches deep into the prototype fields. A chunk that loads
// is dumped again; loaded code is never run (the reader's verifier is not
// meant to make hostile bytecode safe to execute).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lua.h"
#include "lauxlib.h"

namespace
{

std::vector<std::string> gChunks;

int Append(lua_State *, const void *p, size_t size, void *ud)
{
	static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
	return 0;
}

int Discard(lua_State *, const void *, size_t, void *) { return 0; }

const char *const kSources[] = {
	"return 1",
	("local a, b = 1, 'two'\n"
	"local function f(x, ...) local y = x or b; return function() return a + y, ... end end\n"
	"local t = {1, 2.5, true, nil, 'k', k = {}}\n"
	"for i = 1, #t do a = a + (tonumber(t[i]) or 0) end\n"
	"while a > 100 do a = a - 1 end\n"
	 "return f(a)\n"),
	("local s = ''\nfor k, v in pairs({x = 1}) do s = s .. k .. v end\n"
	 "repeat s = s:sub(2) until #s == 0\nreturn s == '' and not nil, -1.5, 'done'\n"),
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	lua_State *L = luaL_newstate();
	for (const char *src : kSources)
	{
		std::string chunk;
		if (luaL_loadstring(L, src) == 0 && lua_dump(L, Append, &chunk) == 0)
		{
			gChunks.push_back(chunk);
		}
		lua_settop(L, 0);
	}
	lua_close(L);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0 || gChunks.empty()) { return 0; }
	std::string chunk;
	uint8_t mode = data[0];
	if (mode & 1)
	{
		chunk = gChunks[0].substr(0, 12);
		chunk.append(reinterpret_cast<const char *>(data + 1), size - 1);
	}
	else
	{
		chunk = gChunks[(mode >> 1) % gChunks.size()];
		size_t i = 1;
		if (size > 1 && (mode & 2))
		{
			chunk.resize(chunk.size() - data[1] % chunk.size());
			i = 2;
		}
		for (; i + 2 < size && !chunk.empty(); i += 3)
		{
			size_t offset = (size_t(data[i]) | size_t(data[i + 1]) << 8) % chunk.size();
			chunk[offset] = static_cast<char>(data[i + 2]);
		}
	}

	// Always the binary reader, never the source parser.
	if (chunk.empty()) { return 0; }
	chunk[0] = '\x1b';

	lua_State *L = luaL_newstate();
	if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=fuzz") == 0)
	{
		lua_dump(L, Discard, nullptr);
	}
	lua_close(L);
	return 0;
}
