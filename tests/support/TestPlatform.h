// A platform for driving the runtime in tests: a timer that fires only when
// told to, directories under a temporary folder, and records of alerts, fatal
// errors, runtime brackets and suspend/resume calls. The engine log is
// captured while a LogCapture exists.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "Vun_Allocator.h"
#include "Vun_Log.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformTimer.h"
#include "Vun_String.h"

namespace VunTest {

// Start and Stop only record what was asked, and time never triggers the callback; Fire calls it
// directly, even on a stopped timer. The live count belongs to whoever made the timer and has to
// outlive it, because the destructor writes to it.
class ManualTimer : public Vun::PlatformTimer {
public:
    explicit ManualTimer(Vun::MCallback& callback, int* liveCount)
        : PlatformTimer(callback), fLiveCount(liveCount) {
        ++*fLiveCount;
    }
    ~ManualTimer() override { --*fLiveCount; }

    void Start() override {
        fRunning = true;
        ++fStartCount;
    }
    void Stop() override {
        fRunning = false;
        ++fStopCount;
    }
    void SetInterval(unsigned int milliseconds) override { fInterval = milliseconds; }
    bool IsRunning() const override { return fRunning; }

    // One frame, as the platform would fire it.
    void Fire() { fCallback(); }

    bool fRunning = false;
    unsigned int fInterval = 0;
    int fStartCount = 0;
    int fStopCount = 0;
    int* fLiveCount;
};

struct Alert {
    std::string kind;
    std::string message;
    std::string traceback;
};

// The interface's methods are const, so whatever they record is kept in mutable fields, which are
// public for tests to read. The fFail and fHas switches are set by a test before the call they
// affect.
class TestPlatform : public Vun::MPlatform {
public:
    TestPlatform() : fAllocator(Vun::SharedCounter::Acquire()) {
        // mkdtemp overwrites the six X's in place, so this must be a writable array and not a
        // pointer to a literal. If it fails it returns null and the root falls back to /tmp
        // itself.
        char pattern[] = "/tmp/kestro-test-XXXXXX";
        const char* dir = mkdtemp(pattern);
        fRoot = dir ? dir : "/tmp";
    }
    ~TestPlatform() override {
        std::string command = "rm -rf '" + fRoot + "'";
        // Only a root that begins with the test prefix is removed. With the fallback root "/tmp"
        // the search fails, and the shared folder is left alone.
        if (fRoot.rfind("/tmp/kestro-test-", 0) == 0) {
            (void)system(command.c_str());
        }
        Vun::SharedCounter::Release(fAllocator);
    }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }

    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override {
        if (fFailTimer) {
            return nullptr;
        }
        // fTimer points at the latest timer made and does not own it: the platform never deletes
        // it. Once fLiveTimers has dropped to zero, the pointer must not be used.
        fTimer = new ManualTimer(callback, &fLiveTimers);
        return fTimer;
    }

    void RuntimeErrorNotification(const char* kind, const char* message,
                                  const char* traceback) const override {
        // A std::string cannot be built from a null pointer, so null arguments are recorded as
        // empty strings.
        fAlerts.push_back({kind ? kind : "", message ? message : "", traceback ? traceback : ""});
    }

    void RaiseError(int code, const char* message) const override {
        ++fRaiseErrorCount;
        fLastRaiseCode = code;
        fLastRaiseMessage = message;
    }

    void PathForFile(const char* filename, int baseDir, int flags,
                     Vun::String& result) const override {
        std::string dir;
        switch (baseDir) {
            case kResourceDir: dir = fRoot + "/resources"; break;
            case kSystemResourceDir: dir = fRoot + "/bundle"; break;
            case kPluginsDir:
                if (!fHasPluginsDir) {
                    result.Set(nullptr);
                    return;
                }
                dir = fRoot + "/plugins";
                break;
            default: dir = fRoot + "/documents"; break;
        }
        // With kResourceDir, "a.png" becomes fRoot + "/resources/a.png", and a null filename gives
        // the directory itself. The constructor makes only the root, so a test has to create the
        // subdirectories it needs.
        std::string path = filename ? dir + "/" + filename : dir;
        // Existence is checked only when the flag asks for it; otherwise the path is returned
        // whether or not anything is there. A null result stands for no such file.
        if ((flags & kTestFileExists) && access(path.c_str(), F_OK) != 0) {
            result.Set(nullptr);
            return;
        }
        result.Set(path.c_str());
    }

    void BeginRuntime(const Vun::Runtime&) const override {
        ++fBeginCount;
        ++fDepth;
    }
    void EndRuntime(const Vun::Runtime&) const override {
        ++fEndCount;
        --fDepth;
    }

    void Suspend() const override { ++fSuspendCount; }
    void Resume() const override { ++fResumeCount; }

    Vun_Allocator* fAllocator;
    std::string fRoot;
    bool fHasPluginsDir = false;
    bool fFailTimer = false;

    mutable ManualTimer* fTimer = nullptr;
    mutable int fLiveTimers = 0;
    mutable std::vector<Alert> fAlerts;
    mutable int fRaiseErrorCount = 0;
    mutable int fLastRaiseCode = -1;
    // The starting text lets a test tell a call with a null message from no call at all. Later
    // values are the caller's pointer, not a copy.
    mutable const char* fLastRaiseMessage = "unset";
    mutable int fBeginCount = 0;
    mutable int fEndCount = 0;
    // Rises with each begin and falls with each end, so zero after a run means the brackets
    // balanced.
    mutable int fDepth = 0;
    mutable int fSuspendCount = 0;
    mutable int fResumeCount = 0;
};

// Captures the engine log (as system-log messages) while it exists.
class LogCapture : public Vun::MSystemLog {
public:
    LogCapture() : fSavedSink(Vun_LogGetSink()) {
        // The receiver is set before the sink is switched to it, and the destructor goes the other
        // way round, so the system-log sink is not selected by this class without a receiver.
        Vun_LogSetSystemLog(this);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
    }
    ~LogCapture() override {
        Vun_LogSetSink(fSavedSink);
        Vun_LogSetSystemLog(nullptr);
    }

    void Write(const char* message) override { fLines.emplace_back(message); }

    bool Contains(const std::string& text) const {
        for (const std::string& line : fLines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Counts lines, not occurrences: a message containing the text twice adds one.
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : fLines) {
            if (line.find(text) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }
    std::string All() const {
        std::string s;
        for (const std::string& line : fLines) {
            s += line + "\n";
        }
        return s;
    }

    std::vector<std::string> fLines;

private:
    Vun::LogSink fSavedSink;
};

} // namespace VunTest
