/*
 * Formats printf-style messages and sends each to the system log or to standard output.
 * Vun_LogPrintf and Vun_LogPrintfWarning forward to Vun_LogPrintfV, which stops if logging is off,
 * asks DecideSink for the destination and calls Vun_LogWriteToSystemLog or Vun_LogWriteToStream.
 * The destination is chosen at the first message that needs it and then kept in gSink. The sink,
 * filter, preference reader and system log are atomics, so they can be replaced while other
 * threads log; a preference reader has to be set before that first message to count.
 */
#include "Vun_Log.h"

#include "Vun_Allocator.h"
#include "Vun_LogFilter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <syslog.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Not given a process-name prefix.
constexpr const char kSimulatorProcessName[] = "Kestro Simulator";

std::atomic<int> gSink{static_cast<int>(Vun::LogSink::kUndecided)};
std::atomic<Vun::MSystemLog*> gSystemLog{nullptr};
std::atomic<bool (*)(const char*)> gPreferenceReader{nullptr};
std::atomic<Vun_LogMessageFilter> gMessageFilter{nullptr};

class SyslogSystemLog : public Vun::MSystemLog {
public:
    // The fixed "%s" keeps percent signs in the message from being read as conversions.
    void Write(const char* message) override { syslog(LOG_NOTICE, "%s", message); }
};

SyslogSystemLog& DefaultSystemLog() {
    // Built on first use, so logging also works while other static objects are still being
    // constructed.
    static SyslogSystemLog sDefault;
    return sDefault;
}

// Formats into a string; false when the format cannot be expanded.
bool Format(std::string& out, const char* format, va_list arguments) {
    va_list copy;
    // vsnprintf uses up the list it is given, so each pass works on a copy and the caller's list
    // stays fresh for the second one.
    va_copy(copy, arguments);
    char small[512];
    const int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof(small)) {
        out.assign(small, static_cast<size_t>(n));
        return true;
    }
    // The extra byte holds the terminator: a 600-character message needs 601 here, and the resize
    // below cuts it back to 600. A length of exactly 512 also comes this way, as the small buffer
    // holds 511 plus the NUL.
    out.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, arguments);
    const int m = std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    if (m < 0) return false;
    out.resize(static_cast<size_t>(m));
    return true;
}

// Characters of UTF-8 text (every byte that does not continue a sequence).
int CountCharacters(const std::string& text) {
    int count = 0;
    for (unsigned char c : text) {
        // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 is counted, A9 is not, which
        // makes one character.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

void WriteTimePrefix(FILE* stream) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof(stamp), "%b %d %H:%M:%S", &local);
    // Microseconds become three padded digits: 45678 / 1000 = 45 prints as ".045".
    std::fprintf(stream, "%.*s.%03d: ", static_cast<int>(n), stamp, static_cast<int>(now.tv_usec / 1000));
}

bool EndsWithNewline(const char* text) {
    const size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == '\n';
}

// The terminal form: the message as formatted, ending in a line break.
int WriteAsIs(FILE* stream, const char* format, const std::string* message) {
    int count = 0;
    // A null message means the format could not be expanded; just the line break is written then,
    // and the count is 0.
    if (message && !message->empty()) {
        std::fwrite(message->data(), 1, message->size(), stream);
        count = CountCharacters(*message);
    }
    if (count == 0 || !EndsWithNewline(format)) std::fputc('\n', stream);
    return count;
}

Vun::LogSink DecideSink() {
    int sink = gSink.load(std::memory_order_acquire);
    if (sink != static_cast<int>(Vun::LogSink::kUndecided)) return static_cast<Vun::LogSink>(sink);

    bool (*reader)(const char*) = gPreferenceReader.load(std::memory_order_acquire);
    const bool useSystemLog = reader && reader("useSystemLog");
    const Vun::LogSink chosen = Vun_LogChooseSink(std::getenv("_"), useSystemLog);

    // Every thread that races here reaches the same choice; the first one wins.
    int expected = static_cast<int>(Vun::LogSink::kUndecided);
    // Replaces only the undecided value, so a sink set by Vun_LogSetSink in the meantime stays.
    // The value is read again below to return whichever one stands.
    gSink.compare_exchange_strong(expected, static_cast<int>(chosen), std::memory_order_acq_rel);
    return static_cast<Vun::LogSink>(gSink.load(std::memory_order_acquire));
}

} // namespace

void Vun_LogSetMessageFilter(Vun_LogMessageFilter filter) {
    gMessageFilter.store(filter, std::memory_order_release);
}

void Vun_LogSetSystemLog(Vun::MSystemLog* systemLog) {
    // The pointer is stored without taking ownership, so the object must live as long as messages
    // can reach it. Null brings back the syslog default.
    gSystemLog.store(systemLog, std::memory_order_release);
}

void Vun_LogSetPreferenceReader(bool (*reader)(const char* key)) {
    gPreferenceReader.store(reader, std::memory_order_release);
}

Vun::LogSink Vun_LogGetSink() {
    // Does not trigger the choice, so before the first message it can return kUndecided.
    return static_cast<Vun::LogSink>(gSink.load(std::memory_order_acquire));
}

void Vun_LogSetSink(Vun::LogSink sink) {
    gSink.store(static_cast<int>(sink), std::memory_order_release);
}

Vun::LogSink Vun_LogChooseSink(const char* launcher, bool useSystemLog) {
    // Without "_" the program was started by something other than a shell;
    // "/usr/bin/open" is the macOS desktop launcher.
    if (!launcher || std::strcmp(launcher, "/usr/bin/open") == 0) return Vun::LogSink::kSystemLog;
    // Reached only for programs started from a shell: the preference can move their output to the
    // system log, but cannot move the others away from it.
    if (useSystemLog) return Vun::LogSink::kSystemLog;
    return Vun::LogSink::kStandardOutput;
}

void Vun_LogWriteToSystemLog(const char* message) {
    std::string text(message ? message : "");
    // One trailing line break is dropped before the filter runs, while the stream path filters the
    // message with its line break still on.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (Vun_LogMessageFilter filter = gMessageFilter.load(std::memory_order_acquire)) {
        filter(text);
    }
    Vun::MSystemLog* systemLog = gSystemLog.load(std::memory_order_acquire);
    if (!systemLog) systemLog = &DefaultSystemLog();
    systemLog->Write(text.c_str());
}

int Vun_LogWriteToStream(FILE* stream, bool isTerminal, const char* format, va_list arguments) {
    if (!format) format = "";
    if (isTerminal) WriteTimePrefix(stream);
    const char* processName = program_invocation_short_name;
    if (processName && std::strcmp(processName, kSimulatorProcessName) != 0) {
        std::fprintf(stream, "%s: ", processName);
    }

    // Narrow output throughout: a stream that has seen byte output refuses
    // wide writes, and the message would be lost.
    std::string message;
    const bool formatted = Format(message, format, arguments);
    if (formatted) {
        if (Vun_LogMessageFilter filter = gMessageFilter.load(std::memory_order_acquire)) {
            filter(message);
        }
    }
    int result = 0;
    // When formatting failed, the prefixes are already out, so WriteAsIs still ends the line. The
    // character count is returned for a terminal only.
    if (isTerminal || !formatted) {
        result = WriteAsIs(stream, format, formatted ? &message : nullptr);
        if (!isTerminal) result = 0;
    } else {
        // Inner line breaks stay: an error's message and each line of its
        // traceback are read (and searched) line by line.
        if (message.empty() || message.back() != '\n') message += '\n';
        std::fwrite(message.data(), 1, message.size(), stream);
    }
    // Pushes the line out at once, so it is not lost in the buffer if the process dies soon after.
    std::fflush(stream);
    return result;
}

int Vun_LogPrintfV(const char* format, va_list arguments) {
    // Tested first, so a disabled log neither formats anything nor fixes the sink.
    if (!Vun_LogIsEnabled()) return 0;
    if (!format) format = "";

    if (DecideSink() == Vun::LogSink::kSystemLog) {
        std::string message;
        if (Format(message, format, arguments)) Vun_LogWriteToSystemLog(message.c_str());
        return 0;
    }
    return Vun_LogWriteToStream(stdout, isatty(fileno(stdout)) != 0, format, arguments);
}

int Vun_LogPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = Vun_LogPrintfV(format, arguments);
    va_end(arguments);
    return result;
}

// Takes the same route as Vun_LogPrintf and adds no mark of its own to the text.
int Vun_LogPrintfWarning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = Vun_LogPrintfV(format, arguments);
    va_end(arguments);
    return result;
}
