/*
 * Turns SIGINT and SIGTERM into a number that run loops poll and that later decides the exit
 * status.
 */
#include "Vun_HostInterruption.h"

#include <csignal>

namespace Vun {

namespace {

volatile sig_atomic_t sSignal = 0;

// Only async-signal-safe work here: the loops read the number.
void OnSignal(int number) {
    if (sSignal != 0) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(number, &fallback, nullptr);
        // The signal is blocked while its own handler runs, so the raised one takes effect, by
        // default ending the process, once this returns.
        raise(number);
        return;
    }
    sSignal = number;
}

} // namespace

void HostInterruption::Install() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls such as read resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int HostInterruption::GetSignal() {
    return sSignal;
}

int HostInterruption::ExitStatus(int status) {
    const int number = sSignal;
    return number != 0 ? 128 + number : status;
}

void HostInterruption::Reset() {
    sSignal = 0;
}

} // namespace Vun
