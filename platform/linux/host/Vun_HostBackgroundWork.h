// Work the host runs off the main thread for the main thread (web loads):
// each piece is counted from its start until its result is posted to the
// main queue. A host on a virtual clock waits for the count to reach zero
// before each frame, so a result arrives at the frame after the one that
// asked for it, however long the work takes.
#pragma once

#include <condition_variable>
#include <mutex>

namespace Vun {

class HostBackgroundWork {
public:
    // Any thread.
    static void Begin();
    static void End();
    // Blocks until no work is under way.
    static void WaitUntilIdle();

    // Counts one piece of work for its lifetime.
    class Scope {
    public:
        Scope() { Begin(); }
        ~Scope() { End(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    static std::mutex sMutex;
    static std::condition_variable sIdle;
    static int sCount;
};

} // namespace Vun
