// The terminal's interrupt (SIGINT, Ctrl-C) and the termination signal
// (SIGTERM) end a run as closing its window does: the game hears
// "applicationExit" and its files are saved. The handler only notes the
// signal; every loop of the hosts, the dialogs' own loops too, asks for it
// between waits of at most a tenth of a second. A second signal while the
// run is closing ends the process at once, as the signal's default would.
//
//   HostInterruption::Install();
//   host->Run();                       // returns soon after a signal
//   return HostInterruption::ExitStatus(status);   // 130, 143 after one
#pragma once

namespace Vun {

class HostInterruption {
public:
    // Takes SIGINT and SIGTERM for the process.
    static void Install();
    // The signal that asked the run to end; 0 while none did.
    static int GetSignal();
    // The shell's status for a process ended by the signal (128 + its
    // number) after one came; else status.
    static int ExitStatus(int status);
    // Forgets a signal that came (tests).
    static void Reset();
};

} // namespace Vun
