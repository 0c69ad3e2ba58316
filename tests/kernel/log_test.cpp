/*
 * Tests the log from three sides: the text written to a stream, the messages handed to the system
 * log, and the choice between the two. Stream tests go through a temporary file and read it back,
 * while the others install a capturing object and look at its list. The sink, the on/off switch,
 * the preference reader and the system log are shared by the whole process, so the fixture puts
 * them back after each test.
 */
#include "KestroLuaLog.h"
#include "Vun_Allocator.h"
#include "Vun_Log.h"

#include <gtest/gtest.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace LogTests {

namespace {

class CaptureSystemLog : public Vun::MSystemLog {
public:
    void Write(const char* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

// Writes one message in the standard-output form to a temporary file and
// returns what reached it.
std::string WriteToStream(bool isTerminal, int* result, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string WriteToStream(bool isTerminal, int* result, const char* format, ...) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    va_list arguments;
    va_start(arguments, format);
    *result = Vun_LogWriteToStream(f, isTerminal, format, arguments);
    va_end(arguments);
    // Going from writing to reading on one stream needs a repositioning call, and the read has to
    // start at the first byte.
    std::rewind(f);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests change the sink freely; the value found here is put back in TearDown.
        fSavedSink = Vun_LogGetSink();
        Vun_LogSetSystemLog(&fCapture);
    }
    void TearDown() override {
        Vun_LogSetSystemLog(nullptr);
        Vun_LogSetPreferenceReader(nullptr);
        Vun_LogSetSink(fSavedSink);
        // Undoes the Vun_LogDisable of NothingIsWrittenWhileLoggingIsOff, which would otherwise
        // silence the tests that follow.
        Vun_LogEnable();
    }
    CaptureSystemLog fCapture;
    Vun::LogSink fSavedSink = Vun::LogSink::kUndecided;
};

// glibc sets this name from argv[0] without its directory, so the expected prefix follows the name
// of the test binary.
std::string ProcessPrefix() { return std::string(program_invocation_short_name) + ": "; }

} // namespace

TEST_F(LogTest, StandardOutputShapeWhenNotATerminal) {
    // The expected text leaves out the process prefix, which the loop adds. The rule behind the
    // rows: a line break is added unless the formatted message already ends in one.
    const struct { const char* format; const char* argument; const char* expected; } cases[] = {
        {"%s", "a\nb", "a\nb\n"},          // inner line break kept, one added at the end
        {"%s", "a\n", "a\n"},              // a final line break is kept, not doubled
        {"%s", "a\n\n", "a\n\n"},
        {"%s", "", "\n"},
        {"ERROR: %s\n", "x\ny", "ERROR: x\ny\n"},
        {"%s", "caf\xc3\xa9", "caf\xc3\xa9\n"}, // narrow text passes unchanged
    };
    for (const auto& c : cases) {
        int result = -1;
        const std::string out = WriteToStream(false, &result, c.format, c.argument);
        EXPECT_EQ(out, ProcessPrefix() + c.expected) << c.argument;
        EXPECT_EQ(result, 0);
    }
    // 100000 characters plus "|7" must come through uncut, with the argument after the long one
    // still formatted correctly.
    int result = -1;
    const std::string big(100000, 'x');
    EXPECT_EQ(WriteToStream(false, &result, "%s|%d", big.c_str(), 7), ProcessPrefix() + big + "|7\n");
}

TEST_F(LogTest, TerminalShapeHasTimePrefix) {
    int result = -1;
    const std::string out = WriteToStream(true, &result, "WARNING: %d caf\xc3\xa9\n", 42);
    // Matches a stamp such as "Jan 05 12:34:56.789: " and then the same process prefix as in the
    // other form.
    const std::regex shape("[A-Z][a-z]{2} \\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: " + ProcessPrefix() +
                           "WARNING: 42 caf\xc3\xa9\n");
    EXPECT_TRUE(std::regex_match(out, shape)) << out;
    // "WARNING: " is 9, "42 " is 3, "café" is 4 and the line break is 1, together 17; in bytes it
    // would be 18, since é takes two.
    EXPECT_EQ(result, 17); // characters, not bytes

    // Inner line breaks stay on a terminal; a format without a final line
    // break, or an empty message, gets one.
    const std::string two = WriteToStream(true, &result, "%s", "a\nb");
    EXPECT_EQ(two.substr(two.size() - 4), "a\nb\n");
    const std::string empty = WriteToStream(true, &result, "%s", "");
    EXPECT_EQ(empty.back(), '\n');
    // The line break added to an empty message is not counted in the result.
    EXPECT_EQ(result, 0);
}

TEST_F(LogTest, SystemLogReceivesWholeMessages) {
    Vun_LogSetSink(Vun::LogSink::kSystemLog);
    // The system log gets no final line break, unlike the stream form, and the result is 0 rather
    // than a length.
    EXPECT_EQ(Vun_LogPrintf("ERROR: %s failed (%d)\n", "open", 2), 0);
    EXPECT_EQ(Vun_LogPrintfWarning("WARNING: a\nb"), 0);
    ASSERT_EQ(fCapture.messages.size(), 2u);
    EXPECT_EQ(fCapture.messages[0], "ERROR: open failed (2)");
    EXPECT_EQ(fCapture.messages[1], "WARNING: a\nb");
}

// Lines about Lua code name the Lua function that called into C.
int WarnFromC(lua_State* L) {
    KestroLuaWarning(L, "bad %s", lua_tostring(L, 1));
    KestroLuaError(L, "worse");
    KestroLuaLogPrefix(L, nullptr, "plain %d", 3);
    return 0;
}

TEST_F(LogTest, LuaLinesCarryTheCallersLocation) {
    Vun_LogSetSink(Vun::LogSink::kSystemLog);
    lua_State* L = luaL_newstate();
    lua_register(L, "warn", WarnFromC);
    const std::string code = "\n\nwarn('size')";
    // The "=" makes Lua use the rest of the chunk name as it is. The || skips the call if loading
    // failed and reduces the status to 0 or 1.
    const int status = luaL_loadbuffer(L, code.data(), code.size(), "=game.lua") || lua_pcall(L, 0, 0, 0);
    EXPECT_EQ(status, 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
    // Without a state there is no location to name, so just the level word and the text remain.
    KestroLuaWarning(nullptr, "no state");
    const std::vector<std::string> expected = {"WARNING: game.lua:3: bad size", "ERROR: game.lua:3: worse",
                                               "game.lua:3: plain 3", "WARNING: no state"};
    EXPECT_EQ(fCapture.messages, expected);
}

TEST_F(LogTest, NothingIsWrittenWhileLoggingIsOff) {
    Vun_LogSetSink(Vun::LogSink::kSystemLog);
    Vun_LogDisable();
    EXPECT_EQ(Vun_LogPrintf("hidden %d", 1), 0);
    EXPECT_TRUE(fCapture.messages.empty());

    // The sink is not chosen by a message that was not written.
    Vun_LogSetSink(Vun::LogSink::kUndecided);
    EXPECT_EQ(Vun_LogPrintf("hidden"), 0);
    EXPECT_EQ(Vun_LogGetSink(), Vun::LogSink::kUndecided);
}

TEST_F(LogTest, SinkChoice) {
    // The system log is chosen on request, without a launcher, or when the launcher is open;
    // another launcher, such as ctest, gives standard output.
    const struct { const char* launcher; bool useSystemLog; Vun::LogSink expected; } cases[] = {
        {"/usr/bin/ctest", false, Vun::LogSink::kStandardOutput},
        {"/usr/bin/ctest", true, Vun::LogSink::kSystemLog},
        {nullptr, false, Vun::LogSink::kSystemLog},
        {"/usr/bin/open", false, Vun::LogSink::kSystemLog},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vun_LogChooseSink(c.launcher, c.useSystemLog), c.expected) << (c.launcher ? c.launcher : "(none)");
    }
}

TEST_F(LogTest, SinkIsChosenOnceFromTheUserDefault) {
    static int sReads;
    // A static can be used in the lambda without a capture, but it outlives the test, so it is set
    // to zero on each run.
    sReads = 0;
    Vun_LogSetPreferenceReader([](const char* key) {
        ++sReads;
        return std::string(key) == "useSystemLog";
    });
    // With the sink undecided, the first message has to make the choice; the second must reuse it,
    // which is why one read is expected below.
    Vun_LogSetSink(Vun::LogSink::kUndecided);
    Vun_LogPrintf("first");
    Vun_LogPrintf("second");
    EXPECT_EQ(Vun_LogGetSink(), Vun::LogSink::kSystemLog);
    EXPECT_EQ(sReads, 1);
    EXPECT_EQ(fCapture.messages, (std::vector<std::string>{"first", "second"}));
}

} // namespace LogTests
