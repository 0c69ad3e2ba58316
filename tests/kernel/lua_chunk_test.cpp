// Compiled chunk format: 4-byte size fields, what the reader accepts and
// rejects, the kluac compiler and the built-in chunks embedded in the engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"
#include "Vun_LuaChunk.h"
#include "lua_run.h"

extern "C" int luaopen_lpeg(lua_State *L);
extern "C" int luaopen_socket_core(lua_State *L);
extern "C" int luaopen_mime_core(lua_State *L);

// The tests below use names built from these arguments: Vun_LuaLoadChunk_, Vun_LuaChunkData_ and
// Vun_LuaOpenChunk_ followed by the module name, with an underscore in place of the dot.
VUN_LUA_DECLARE_CHUNK(socket);
VUN_LUA_DECLARE_CHUNK(socket_ftp);
VUN_LUA_DECLARE_CHUNK(socket_headers);
VUN_LUA_DECLARE_CHUNK(socket_http);
VUN_LUA_DECLARE_CHUNK(socket_mbox);
VUN_LUA_DECLARE_CHUNK(socket_smtp);
VUN_LUA_DECLARE_CHUNK(socket_tp);
VUN_LUA_DECLARE_CHUNK(socket_url);
VUN_LUA_DECLARE_CHUNK(mime);
VUN_LUA_DECLARE_CHUNK(ltn12);
VUN_LUA_DECLARE_CHUNK(re);
VUN_LUA_DECLARE_CHUNK(dkjson);

namespace
{

using KestroTest::NewState;
using KestroTest::StatePtr;

// lua_dump calls this once for each piece it writes, so the pieces are appended in order.
// Returning 0 asks for more; any other value would end the dump.
int AppendWriter(lua_State *, const void *p, size_t size, void *ud)
{
	static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
	return 0;
}

// Compiles source and dumps it with lua_dump.
std::string Dump(lua_State *L, const std::string &source)
{
	EXPECT_EQ(0, luaL_loadbuffer(L, source.data(), source.size(), "=src")) << lua_tostring(L, -1);
	std::string chunk;
	// lua_dump reads the function on top of the stack and leaves it there, hence the pop that
	// follows.
	EXPECT_EQ(0, lua_dump(L, AppendWriter, &chunk));
	lua_pop(L, 1);
	return chunk;
}

// Loads bytes as a chunk; returns the status and leaves nothing on the stack.
int Load(lua_State *L, const std::string &chunk, std::string *message = nullptr)
{
	// Exactly one value is pushed whether loading works or not: the function or the error message.
	// One pop therefore fits both cases, and after a successful load the message is empty.
	int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=bytes");
	if (message) { *message = lua_isstring(L, -1) ? lua_tostring(L, -1) : ""; }
	lua_pop(L, 1);
	return status;
}

// Walks a chunk in the engine's format (4-byte sizes) field by field and
// writes it again with size fields of another width.
class ChunkWalker
{
	public:
		// The input is held by reference, so the string must outlive the walker.
		ChunkWalker(const std::string &in, int outSizeWidth) : fIn(in), fOutSizeWidth(outSizeWidth) {}

		bool Walk()
		{
			// The header takes 12 bytes, and the byte at index 8 states the width of size fields.
			// It is replaced so that the header agrees with the fields written after it.
			if (fIn.size() < 12) { return false; }
			std::string header = fIn.substr(0, 12);
			header[8] = static_cast<char>(fOutSizeWidth);
			fOut = header;
			fPos = 12;
			Function();
			// Success needs both conditions: no read went past the end, and nothing is left over
			// after the main function. Leftover bytes would mean that a field was misread.
			return fOk && fPos == fIn.size();
		}

		std::string fOut;
		std::vector<bool> fHasSource;          // per prototype, in order
		std::vector<uint64_t> fStringConstantSizes;
		// Still 0 until the main function's code is reached. The header makes a real offset larger
		// than 0, so 0 can mean "not set yet".
		size_t fMainCodeOffset = 0;            // first instruction of the main function

	private:
		void Raw(size_t n)
		{
			// Moving to the end after an overrun makes later non-empty reads fail as well, so the
			// walk runs out quickly instead of reading other fields from a wrong position.
			if (fPos + n > fIn.size()) { fOk = false; fPos = fIn.size(); return; }
			fOut.append(fIn, fPos, n);
			fPos += n;
		}
		// Only looks at the next four bytes without moving on. Int then copies them unchanged
		// through Raw, while Size skips them and writes its own version.
		uint32_t U32()
		{
			uint32_t v = 0;
			if (fPos + 4 > fIn.size()) { fOk = false; fPos = fIn.size(); return 0; }
			std::memcpy(&v, fIn.data() + fPos, 4);
			return v;
		}
		int32_t Int() { uint32_t v = U32(); Raw(4); return static_cast<int32_t>(v); }
		uint8_t Byte() { uint8_t v = fPos < fIn.size() ? static_cast<uint8_t>(fIn[fPos]) : 0; Raw(1); return v; }
		uint64_t Size()
		{
			uint64_t v = U32();
			fPos += 4;
			char buf[8] = {};
			std::memcpy(buf, &v, sizeof(v));
			// On a little-endian machine the low bytes come first, so taking the first
			// fOutSizeWidth bytes is enough. A size of 6 becomes 06 00 00 00 at width 4, and gets
			// four more zero bytes at width 8.
			fOut.append(buf, fOutSizeWidth);
			return v;
		}
		uint64_t String() { uint64_t s = Size(); Raw(s); return s; }
		// Reads one prototype in the order lua_dump writes it. Nothing in the format marks where a
		// field starts, so each read relies on the ones before it having the right length.
		void Function()
		{
			// Size 0 stands for "no source name", and no bytes follow it. A name that is present
			// is counted with its terminating zero.
			uint64_t source = Size();
			fHasSource.push_back(source != 0);
			Raw(source);
			Int(); Int();
			Byte(); Byte(); Byte(); Byte();
			int32_t code = Int();
			// The position is now just past the instruction count, so the count itself sits four
			// bytes earlier. Nested functions are read later and find the offset already set.
			if (fMainCodeOffset == 0) { fMainCodeOffset = fPos; }
			Raw(4u * code);
			int32_t constants = Int();
			for (int32_t i = 0; i < constants && fOk; ++i)
			{
				// The type byte decides how much follows: nothing for nil, one byte for a boolean,
				// eight for a number, and a size with its text for a string. Other types end the
				// walk.
				switch (Byte())
				{
					case 0: break;
					case 1: Byte(); break;
					case 3: Raw(8); break;
					case 4: fStringConstantSizes.push_back(String()); break;
					default: fOk = false; break;
				}
			}
			int32_t protos = Int();
			// A parent is entered before its children, so index 0 of fHasSource belongs to the
			// main function.
			for (int32_t i = 0; i < protos && fOk; ++i) { Function(); }
			int32_t lines = Int();
			// One 4-byte line number for each instruction; a stripped chunk has a count of 0 here,
			// and for the local and upvalue names below.
			Raw(4u * lines);
			int32_t locals = Int();
			for (int32_t i = 0; i < locals && fOk; ++i) { String(); Int(); Int(); }
			int32_t upvalues = Int();
			for (int32_t i = 0; i < upvalues && fOk; ++i) { String(); }
		}

		const std::string &fIn;
		int fOutSizeWidth;
		size_t fPos = 0;
		bool fOk = true;
};

// Small, but it reaches the branches that matter here: an empty string constant, a number
// constant, a nested function and two upvalues.
const char kSample[] =
	"local empty = ''\n"
	"local up = 5\n"
	"local function inner(a) return a .. empty .. up end\n"
	"return inner('x'), 1.5, true, nil\n";

} // namespace

TEST(LuaChunk, DumpWritesFourByteSizesAndLoadsBack)
{
	StatePtr L = NewState();
	std::string chunk = Dump(L.get(), kSample);
	ASSERT_GE(chunk.size(), 12u);
	// The third 4 from the left of the group of three is the instruction width; the middle one, at
	// index 8, is the size width this format fixes at 4.
	const unsigned char expected[12] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 8, 0};
	EXPECT_EQ(0, std::memcmp(chunk.data(), expected, 12));

	ChunkWalker walker(chunk, 4);
	ASSERT_TRUE(walker.Walk());
	// Writing with the same width must give back the input byte for byte. This also vouches for
	// the walker itself, whose offsets and rewritten chunks other tests depend on.
	EXPECT_EQ(chunk, walker.fOut);
	// The main function names its source; the nested one shares it and has none.
	ASSERT_EQ(2u, walker.fHasSource.size());
	EXPECT_TRUE(walker.fHasSource[0]);
	EXPECT_FALSE(walker.fHasSource[1]);
	// The empty string constant is written as its terminating zero only.
	EXPECT_NE(walker.fStringConstantSizes.end(),
		std::find(walker.fStringConstantSizes.begin(), walker.fStringConstantSizes.end(), 1u));

	ASSERT_EQ(0, luaL_loadbuffer(L.get(), chunk.data(), chunk.size(), "=bytes"));
	ASSERT_EQ(0, lua_pcall(L.get(), 0, 4, 0));
	// The results start at index 1 because Dump left the stack empty. 'x' joined with '' and the
	// number 5 gives "x5", so both upvalues were bound correctly.
	EXPECT_STREQ("x5", lua_tostring(L.get(), 1));
	EXPECT_EQ(1.5, lua_tonumber(L.get(), 2));
	EXPECT_TRUE(lua_toboolean(L.get(), 3));
	EXPECT_TRUE(lua_isnil(L.get(), 4));
}

TEST(LuaChunk, StringDumpRoundTripKeepsDebugInformation)
{
	StatePtr L = NewState();
	const char *script =
		"local function f(a, b) local c = a + b; error('boom') end\n"
		"local chunk = string.dump(f)\n"
		"assert(chunk:byte(9) == 4, 'size field width')\n"
		"local g = assert(loadstring(chunk))\n"
		"local ok, msg = pcall(g, 1, 2)\n"
		"return msg\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	// Line information survived the dump.
	EXPECT_NE(nullptr, std::strstr(lua_tostring(L.get(), -1), "\"]:1: boom"));
}

TEST(LuaChunk, ChunkWithEightByteSizesIsRejected)
{
	StatePtr L = NewState();
	std::string chunk = Dump(L.get(), kSample);
	// The same chunk as a standard 64-bit build writes it.
	ChunkWalker walker(chunk, 8);
	ASSERT_TRUE(walker.Walk());
	ASSERT_EQ(8, walker.fOut[8]);
	// Each size field grows by four bytes and everything else keeps its length.
	ASSERT_GT(walker.fOut.size(), chunk.size());

	std::string message;
	// The body is well formed for its stated width, so the header alone must cause the refusal.
	EXPECT_EQ(LUA_ERRSYNTAX, Load(L.get(), walker.fOut, &message));
	EXPECT_EQ("bytes: bad header in precompiled chunk", message);
}

TEST(LuaChunk, MalformedChunksFailCleanly)
{
	StatePtr L = NewState();
	std::string good = Dump(L.get(), kSample);
	ChunkWalker walker(good, 4);
	ASSERT_TRUE(walker.Walk());

	// Patches a fresh copy, leaving the good chunk intact for the next case.
	auto patchedInt = [&](size_t offset, uint32_t value) {
		std::string c = good;
		std::memcpy(&c[offset], &value, 4);
		return c;
	};
	// The instruction count lies directly before the first instruction.
	size_t codeCount = walker.fMainCodeOffset - 4;

	struct Case { const char *name; std::string bytes; const char *reason; };
	// Each case damages one field and names the check that must catch it. Offset 12, for instance,
	// is the main function's source size, the first field after the header.
	std::vector<Case> cases = {
		{"header only", good.substr(0, 12), "unexpected end"},
		{"short header", good.substr(0, 7), "unexpected end"},
		{"inside the code", good.substr(0, walker.fMainCodeOffset + 6), "unexpected end"},
		{"code count past the end", patchedInt(codeCount, 0x7FFFFFFF), "unexpected end"},
		{"negative code count", patchedInt(codeCount, 0xFFFFFFFF), "bad integer"},
		{"source size past the end", patchedInt(12, 0xFFFFFFF0), "unexpected end"},
		{"bad constant type", [&] {
			// The first constant's type byte follows the code and the constant count.
			std::string c = good;
			uint32_t n = 0;
			std::memcpy(&n, &c[codeCount], 4);
			// Skips n instructions of four bytes and the 4-byte constant count: with n = 10 the
			// type byte is 44 bytes after the first instruction. Type 9 is not one the format
			// knows.
			c[walker.fMainCodeOffset + 4 * n + 4] = 9;
			return c;
		}(), "bad constant"},
		{"bad code", [&] {
			std::string c = good;
			// The opcode fills the low 6 bits and the jump distance the 18 bits from bit 14. All
			// ones there means 262143 - 131071 = 131072 instructions forward. The chunk still
			// parses, so the code check has to find it.
			uint32_t jumpOutside = 22u | (0x3FFFFu << 14);  // OP_JMP far past the end
			std::memcpy(&c[walker.fMainCodeOffset], &jumpOutside, 4);
			return c;
		}(), "bad code"},
	};
	for (const Case &c : cases)
	{
		std::string message;
		EXPECT_EQ(LUA_ERRSYNTAX, Load(L.get(), c.bytes, &message)) << c.name;
		EXPECT_EQ(std::string("bytes: ") + c.reason + " in precompiled chunk", message) << c.name;
	}

	// Every truncation and a sweep of byte flips: an error or a chunk, never a crash.
	for (size_t n = 1; n < good.size(); ++n)
	{
		// Starts at length 1, because an empty buffer would be compiled as empty source text and
		// load successfully.
		EXPECT_NE(0, Load(L.get(), good.substr(0, n))) << n;
	}
	for (size_t i = 12; i < good.size(); ++i)
	{
		// As signed bytes these are 0, 127, -128 and -1, the edges where counts and sizes turn
		// huge or negative. A changed chunk may still load, for example when the byte belongs to a
		// string, so success is accepted, but the function is never called.
		for (unsigned char v : {0x00, 0x7F, 0x80, 0xFF})
		{
			std::string c = good;
			c[i] = static_cast<char>(v);
			if (Load(L.get(), c) == 0)
			{
				lua_settop(L.get(), 0);
			}
		}
	}
	EXPECT_EQ(0, lua_gettop(L.get()));
}

TEST(LuaChunk, NestingBeyondTheLimitIsTooDeep)
{
	// A prototype that holds one nested prototype, 250 levels deep.
	std::string chunk("\x1bLua\x51\x00\x01\x04\x04\x04\x08\x00", 12);
	auto put = [&](uint32_t v) { chunk.append(reinterpret_cast<const char *>(&v), 4); };
	// Stock Lua 5.1 allows 200 nested C levels, so 250 goes past the limit. The levels are left
	// open, without their closing fields, because the reader must give up on depth first;
	// otherwise the message would be "unexpected end".
	for (int i = 0; i < 250; ++i)
	{
		put(0); put(0); put(0);                 // source, line defined, last line
		// The explicit length is needed because the text starts with zero bytes, where a plain
		// append would stop.
		chunk.append("\x00\x00\x02\x02", 4);    // upvalues, params, vararg, stack
		put(1); put(0x0080001E);                // code: RETURN 0 1
		put(0);                                 // constants
		put(1);                                 // one nested prototype follows
	}
	StatePtr L = NewState();
	std::string message;
	EXPECT_EQ(LUA_ERRSYNTAX, Load(L.get(), chunk, &message));
	EXPECT_EQ("bytes: code too deep in precompiled chunk", message);
}

// Compiles source with kluac and returns the chunk ("" on failure).
std::string Kluac(const std::string &source, const char *flags)
{
	namespace fs = std::filesystem;
	// The process id keeps test processes that run at the same time out of each other's files.
	fs::path dir = fs::temp_directory_path() / ("kluac_test_" + std::to_string(::getpid()));
	fs::create_directories(dir);
	fs::path in = dir / "in.lua";
	fs::path out = dir / "out.lu";
	{
		// The stream is a temporary, so it is flushed and closed at the end of this statement,
		// before kluac opens the file.
		std::ofstream(in) << source;
	}
	std::string cmd = std::string(KESTRO_KLUAC) + " " + flags + " -o " + out.string() + " " + in.string();
	std::string chunk;
	// A non-zero exit status leaves the chunk empty, which is how callers notice a failure.
	if (std::system(cmd.c_str()) == 0)
	{
		std::ifstream f(out, std::ios::binary);
		std::stringstream s;
		s << f.rdbuf();
		chunk = s.str();
	}
	fs::remove_all(dir);
	return chunk;
}

TEST(LuaChunk, KluacCompilesStrippedAndUnstrippedChunks)
{
	const char *source = "local t = {}\nlocal function f() return t end\nreturn nil + 1\n";
	std::string stripped = Kluac(source, "-s");
	std::string full = Kluac(source, "");
	ASSERT_GT(stripped.size(), 12u);
	EXPECT_EQ(4, stripped[8]);
	EXPECT_LT(stripped.size(), full.size());

	StatePtr L = NewState();
	ASSERT_EQ(0, luaL_loadbuffer(L.get(), stripped.data(), stripped.size(), "stripped"));
	EXPECT_EQ(LUA_ERRRUN, lua_pcall(L.get(), 0, 0, 0));
	// Without a source name or line numbers Lua falls back to "?" and 0. The buffer name given to
	// luaL_loadbuffer does not replace them.
	EXPECT_STREQ("?:0: attempt to perform arithmetic on a nil value", lua_tostring(L.get(), -1));
	lua_pop(L.get(), 1);
	ASSERT_EQ(0, luaL_loadbuffer(L.get(), full.data(), full.size(), "full"));
	EXPECT_EQ(LUA_ERRRUN, lua_pcall(L.get(), 0, 0, 0));
	// The unstripped chunk brings its own source name, so the message names in.lua and not "full".
	EXPECT_NE(nullptr, std::strstr(lua_tostring(L.get(), -1), "in.lua:3: attempt to perform arithmetic on a nil value"));

	// A Debian-style chunk (8-byte sizes) is refused by kluac's reader too.
	ChunkWalker walker(stripped, 8);
	ASSERT_TRUE(walker.Walk());
	std::string message;
	EXPECT_EQ(LUA_ERRSYNTAX, Load(L.get(), walker.fOut, &message));
}

TEST(LuaChunk, UpvaluesOfStrippedFunctionsAreReachableByIndex)
{
	const char *source = "local a, b = 10, 20\nreturn function() return a + b end\n";
	std::string stripped = Kluac(source, "-s");
	ASSERT_FALSE(stripped.empty());
	StatePtr L = NewState();
	lua_State *S = L.get();
	ASSERT_EQ(0, luaL_loadbuffer(S, stripped.data(), stripped.size(), "stripped"));
	// Running the main chunk returns the inner function, which is stored as a global for the
	// script below.
	lua_call(S, 0, 1);
	lua_setglobal(S, "stripped");
	ASSERT_EQ(0, luaL_loadstring(S, source));
	lua_call(S, 0, 1);
	lua_setglobal(S, "named");
	// The script sets the second upvalue from 20 to 5 before it calls the function, so the sum is
	// 10 + 5 = 15. Index 3 is past the last upvalue and must return no values at all, which
	// select('#') counts as 0.
	const char *script =
		"local n1, v1 = debug.getupvalue(stripped, 1)\n"
		"local n2 = debug.setupvalue(stripped, 2, 5)\n"
		"local none = select('#', debug.getupvalue(stripped, 3))\n"
		"local m1 = debug.getupvalue(named, 1)\n"
		"return n1, v1, n2, stripped(), none, m1\n";
	ASSERT_EQ(0, luaL_dostring(S, script)) << lua_tostring(S, -1);
	EXPECT_STREQ("(*no name*)", lua_tostring(S, 1));
	EXPECT_EQ(10, lua_tointeger(S, 2));
	EXPECT_STREQ("(*no name*)", lua_tostring(S, 3));
	EXPECT_EQ(15, lua_tointeger(S, 4));
	EXPECT_EQ(0, lua_tointeger(S, 5));
	EXPECT_STREQ("a", lua_tostring(S, 6));
}

TEST(LuaChunk, EmbeddedChunksAreStrippedAndLoad)
{
	struct Row { const char *name; int (*load)(lua_State *); const unsigned char *(*data)(uint64_t *); };
	const Row rows[] = {
		{"socket", Vun_LuaLoadChunk_socket, Vun_LuaChunkData_socket},
		{"socket.ftp", Vun_LuaLoadChunk_socket_ftp, Vun_LuaChunkData_socket_ftp},
		{"socket.headers", Vun_LuaLoadChunk_socket_headers, Vun_LuaChunkData_socket_headers},
		{"socket.http", Vun_LuaLoadChunk_socket_http, Vun_LuaChunkData_socket_http},
		{"socket.mbox", Vun_LuaLoadChunk_socket_mbox, Vun_LuaChunkData_socket_mbox},
		{"socket.smtp", Vun_LuaLoadChunk_socket_smtp, Vun_LuaChunkData_socket_smtp},
		{"socket.tp", Vun_LuaLoadChunk_socket_tp, Vun_LuaChunkData_socket_tp},
		{"socket.url", Vun_LuaLoadChunk_socket_url, Vun_LuaChunkData_socket_url},
		{"mime", Vun_LuaLoadChunk_mime, Vun_LuaChunkData_mime},
		{"ltn12", Vun_LuaLoadChunk_ltn12, Vun_LuaChunkData_ltn12},
		{"re", Vun_LuaLoadChunk_re, Vun_LuaChunkData_re},
		{"dkjson", Vun_LuaLoadChunk_dkjson, Vun_LuaChunkData_dkjson},
	};
	StatePtr L = NewState();
	for (const Row &row : rows)
	{
		uint64_t size = 0;
		const unsigned char *bytes = row.data(&size);
		ASSERT_GT(size, 12u) << row.name;
		EXPECT_EQ(4, bytes[8]) << row.name;
		// A successful load pushes the function, and the ">" in the lua_getinfo call below pops it
		// again. That keeps the stack empty from row to row.
		ASSERT_EQ(0, row.load(L.get())) << row.name << ": " << lua_tostring(L.get(), -1);
		lua_Debug ar;
		lua_getinfo(L.get(), ">S", &ar);
		EXPECT_STREQ("=?", ar.source) << row.name;  // compiled without debug information
	}
	EXPECT_EQ(0, lua_gettop(L.get()));
}

TEST(LuaChunk, EmbeddedOpenersRunModulesWithTheirName)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	// Modules find each other through these names: re requires lpeg, socket requires socket.core,
	// and mime requires both ltn12 and mime.core.
	KestroTest::PreloadModules(S, {
		{"lpeg", luaopen_lpeg},
		{"re", Vun_LuaOpenChunk_re},
		{"dkjson", Vun_LuaOpenChunk_dkjson},
		{"socket.core", luaopen_socket_core},
		{"socket", Vun_LuaOpenChunk_socket},
		{"mime.core", luaopen_mime_core},
		{"ltn12", Vun_LuaOpenChunk_ltn12},
		{"mime", Vun_LuaOpenChunk_mime},
	});

	// The second require must return the same table, not run the chunk again. The parentheses
	// around mime.b64 keep its first result and drop the rest.
	const char *script =
		"local json = require('dkjson')\n"
		"assert(require('dkjson') == json)\n"
		"local re = require('re')\n"
		"local socket = require('socket')\n"
		"local mime = require('mime')\n"
		"return json.encode({1, 2, 3}), re.match('hello world', '{%a+}'),\n"
		"       type(socket.gettime()), (mime.b64('hi'))\n";
	ASSERT_EQ(0, luaL_dostring(S, script)) << lua_tostring(S, -1);
	EXPECT_STREQ("[1,2,3]", lua_tostring(S, 1));
	EXPECT_STREQ("hello", lua_tostring(S, 2));
	EXPECT_STREQ("number", lua_tostring(S, 3));
	EXPECT_STREQ("aGk=", lua_tostring(S, 4));
}

TEST(LuaChunk, OpenerOfAChunkThatFailsToLoadRaises)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	// The opener runs inside a C function that has the module name as its argument, and lua_pcall
	// catches the error it raises.
	lua_pushcfunction(S, [](lua_State *S) -> int {
		return Vun_LuaOpenChunkModule(S, [](lua_State *S) -> int {
			// Four bytes are just the signature, so the load fails and leaves its message on the
			// stack.
			return luaL_loadbuffer(S, "\x1bLua", 4, "broken");
		});
	});
	lua_pushstring(S, "broken");
	EXPECT_EQ(LUA_ERRRUN, lua_pcall(S, 1, 1, 0));
	// The error comes from calling that message string, so its text is not the load error itself.
	EXPECT_STREQ("attempt to call a string value", lua_tostring(S, -1));
}
