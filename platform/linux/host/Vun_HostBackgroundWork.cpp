/*
 * Counts work under way across threads with one mutex-guarded counter, and wakes waiters when it
 * reaches zero.
 */
#include "Vun_HostBackgroundWork.h"

namespace Vun {

std::mutex HostBackgroundWork::sMutex;
std::condition_variable HostBackgroundWork::sIdle;
int HostBackgroundWork::sCount = 0;

void HostBackgroundWork::Begin() {
    std::lock_guard<std::mutex> lock(sMutex);
    ++sCount;
}

void HostBackgroundWork::End() {
    std::lock_guard<std::mutex> lock(sMutex);
    // An End without a Begin leaves the count at 0, the exact value WaitUntilIdle waits for.
    if (--sCount <= 0) {
        sCount = 0;
        sIdle.notify_all();
    }
}

void HostBackgroundWork::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(sMutex);
    sIdle.wait(lock, [] { return sCount == 0; });
}

} // namespace Vun
