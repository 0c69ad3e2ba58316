// The engine log. Every diagnostic line goes through Vun_LogPrintf, which
// writes either to standard output or to the system log, chosen once per
// process at the first message written while logging is on:
// - the system log when the program was not started from a shell (the
//   environment has no "_", or it names the desktop launcher), or when the
//   boolean user default "useSystemLog" is true;
// - standard output otherwise, with a "MMM dd HH:mm:ss.SSS: " time prefix and
//   the process name when it is a terminal; when it is not a terminal, inner
//   line breaks become returns (13) so that each message stays one line.
// The system log is replaceable: syslog(3) by default, a capture in tests.
#ifndef Vun_Log_H
#define Vun_Log_H

#include <cstdarg>
#include <cstdio>

// Returns the number of characters written to a terminal, else 0. Writes
// nothing while the log switch is off (Vun_LogDisable).
int Vun_LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Vun_LogPrintfV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
// The same as Vun_LogPrintf.
int Vun_LogPrintfWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace Vun {

enum class LogSink {
    kUndecided = 0,
    kStandardOutput,
    kSystemLog,
};

// Receives whole messages for the system log.
class MSystemLog {
public:
    virtual ~MSystemLog() = default;
    // One message, without a trailing line break.
    virtual void Write(const char* message) = 0;
};

} // namespace Vun

// Replaces the system log (not owned; it must outlive its use). Null restores
// the default, syslog(3).
void Vun_LogSetSystemLog(Vun::MSystemLog* systemLog);

// The platform's reader of boolean user defaults, consulted for
// "useSystemLog" when the sink is chosen. Without one the default is false.
void Vun_LogSetPreferenceReader(bool (*reader)(const char* key));

// The sink of this process; kUndecided until the first message is written.
Vun::LogSink Vun_LogGetSink();
// Forces the sink (used by hosts and tests); kUndecided chooses again at the
// next message.
void Vun_LogSetSink(Vun::LogSink sink);

// The choice itself: launcher is the value of the environment variable "_"
// (null when absent).
Vun::LogSink Vun_LogChooseSink(const char* launcher, bool useSystemLog);

// Writes one message in the standard-output form to stream (flushed) and
// returns the character count on a terminal, else 0.
int Vun_LogWriteToStream(FILE* stream, bool isTerminal, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Sends one message to the system log (a trailing line break is dropped).
void Vun_LogWriteToSystemLog(const char* message);

#endif // Vun_Log_H
