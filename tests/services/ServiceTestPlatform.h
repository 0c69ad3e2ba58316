// A platform for the service tests: directories under one application root,
// a file-backed preference store in it, a device answering from a profile,
// recorded URLs and alerts, and a timer that fires only when told to. The
// engine log is captured while a ServiceLogCapture exists.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Vun_Allocator.h"
#include "Vun_Log.h"
#include "Vun_MPlatform.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_PlatformTimer.h"
#include "Vun_PreferenceStore.h"
#include "Vun_String.h"

extern "C" {
#include "lua.h"
}

namespace VunServiceTest {

// Start and Stop only flip fRunning, and SetInterval drops its argument, so no time passes here
// and nothing in the class invokes the callback. A test has to fire it.
class FiredTimer : public Vun::PlatformTimer {
public:
    explicit FiredTimer(Vun::MCallback& callback) : PlatformTimer(callback) {}
    void Start() override { fRunning = true; }
    void Stop() override { fRunning = false; }
    void SetInterval(unsigned int) override {}
    bool IsRunning() const override { return fRunning; }
    bool fRunning = false;
};

// Makes a fresh application root, removed with the object unless kept.
class TempRoot {
public:
    TempRoot() {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kestro-services-XXXXXX";
        const char* dir = mkdtemp(pattern);
        // mkdtemp returns null on failure, and the root then falls back to /tmp itself.
        fPath = dir ? dir : "/tmp";
    }
    ~TempRoot() {
        std::error_code ignored;
        // The prefix test lets only a directory made by mkdtemp be deleted. With the fallback root
        // "/tmp" it fails, and the shared directory is left alone.
        if (fPath.rfind("/tmp/kestro-services-", 0) == 0) {
            // The overload with an error code reports a failed removal there instead of throwing a
            // filesystem_error out of the destructor, which would end the process.
            std::filesystem::remove_all(fPath, ignored);
        }
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// The interface's methods are const, so whatever they record or change sits in mutable members. A
// test sets the plain answer fields before running a script and reads the recorded URLs, errors
// and counts afterwards.
class ServiceTestPlatform : public Vun::MPlatform {
public:
    // Each Acquire here is paired with the Release in the destructor, so the allocator stays held
    // for the whole life of the platform.
    explicit ServiceTestPlatform(const std::string& root)
        : fAllocator(Vun::SharedCounter::Acquire()), fRoot(root), fStore(root + "/preferences") {}
    ~ServiceTestPlatform() override { Vun::SharedCounter::Release(fAllocator); }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }
    Vun::MPlatformDevice& GetDevice() const override { return fDevice; }

    // The platform keeps no pointer to the new timer, so deleting it is up to the caller.
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override {
        return new FiredTimer(callback);
    }

    // The URL is recorded before the answer is given, so a refused URL shows up in fOpenedURLs
    // too. It must not be null, because a std::string is built from it.
    bool OpenURL(const char* url) const override {
        fOpenedURLs.emplace_back(url);
        return fOpenURLAnswer;
    }
    int CanOpenURL(const char*) const override { return fCanOpenURLAnswer; }

    void GetLocaleInfo(int category, Vun::String& result) const override {
        const char* values[] = {"fr_CA", "fr", "CA", "en"};
        // The category is used as an index into the four values: 2 gives "CA", while -1, 4 or a
        // cleared fHasLocale gives a null result.
        result.Set(fHasLocale && category >= 0 && category < 4 ? values[category] : nullptr);
    }

    Vun::Preference::ReadValueResult GetPreference(const char* category, const char* key) const override {
        return fStore.Get(category, key);
    }
    Vun::OperationResult SetPreferences(const char* category,
                                        const Vun::PreferenceCollection& collection) const override {
        return fStore.Set(category, collection);
    }
    Vun::OperationResult DeletePreferences(const char* category, const char** keys,
                                           uint32_t count) const override {
        return fStore.Delete(category, keys, count);
    }

    // Answers "bundleID"; nil for every other key.
    int PushSystemInfo(lua_State* L, const char* key) const override {
        // Both branches push exactly one value, which is what the returned 1 tells Lua. The key
        // must not be null.
        if (std::string(key) == "bundleID") {
            lua_pushstring(L, "org.example.game");
        } else {
            lua_pushnil(L);
        }
        return 1;
    }

    void RuntimeErrorNotification(const char* kind, const char* message, const char*) const override {
        // Null parts become empty text, so a null kind with the message "x" is stored as ": x".
        // The third argument is not kept.
        fErrors.push_back(std::string(kind ? kind : "") + ": " + (message ? message : ""));
    }
    void RaiseError(int, const char*) const override {}

    std::string DirectoryFor(int kind) const {
        switch (kind) {
            case kResourceDir: return fRoot + "/resources";
            case kTmpDir: return fRoot + "/tmp";
            case kSystemResourceDir: return fRoot + "/bundle";
            case kCachesDir: return fRoot + "/caches/Caches";
            case kSystemCachesDir: return fRoot + "/caches/.system";
            case kPluginsDir: return fRoot + "/plugins";
            case kApplicationSupportDir: return fRoot + "/support";
            default: return fRoot + "/documents";  // also unknown kinds
        }
    }

    // Asking for a path also creates its directory, even if the file turns out to be missing. A
    // null filename yields the directory itself.
    void PathForFile(const char* filename, int baseDir, int flags, Vun::String& result) const override {
        const std::string dir = DirectoryFor(baseDir);
        std::error_code ignored;
        // Missing parents are made too, which "caches/Caches" needs on first use. A directory that
        // already exists is not an error.
        std::filesystem::create_directories(dir, ignored);
        const std::string path = filename ? dir + "/" + filename : dir;
        // Without kTestFileExists the path comes back whether or not the file exists, so a caller
        // can use it to create one.
        if ((flags & kTestFileExists) && access(path.c_str(), F_OK) != 0) {
            result.Set(nullptr);
            return;
        }
        result.Set(path.c_str());
    }

    void BeginRuntime(const Vun::Runtime&) const override {}
    void EndRuntime(const Vun::Runtime&) const override {}
    void Suspend() const override { ++fSuspendCount; }
    void Resume() const override { ++fResumeCount; }

    Vun_Allocator* fAllocator;
    std::string fRoot;
    mutable Vun::PreferenceStore fStore;
    mutable Vun::ProfileDevice fDevice;
    bool fOpenURLAnswer = true;
    int fCanOpenURLAnswer = 1;
    bool fHasLocale = true;
    mutable std::vector<std::string> fOpenedURLs;
    mutable std::vector<std::string> fErrors;
    mutable int fSuspendCount = 0;
    mutable int fResumeCount = 0;
};

// Captures the engine log while it exists.
class ServiceLogCapture : public Vun::MSystemLog {
public:
    // The current sink is saved in the initializer, before the body replaces it. This object is
    // registered before the sink is switched, so the first line sent to the system log already has
    // a receiver.
    ServiceLogCapture() : fSavedSink(Vun_LogGetSink()) {
        Vun_LogSetSystemLog(this);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
    }
    ~ServiceLogCapture() override {
        // The sink goes back first, so nothing is routed to the system log once this object is
        // unregistered. The system log is set to null and not to an earlier one, so captures must
        // not be nested.
        Vun_LogSetSink(fSavedSink);
        Vun_LogSetSystemLog(nullptr);
    }
    void Write(const char* message) override { fLines.emplace_back(message); }
    int Count(const std::string& text) const {
        int n = 0;
        // Each comparison adds 0 or 1, so this counts lines and not occurrences: a line holding
        // the text twice counts once.
        for (const std::string& line : fLines) n += line.find(text) != std::string::npos;
        return n;
    }
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    void Clear() { fLines.clear(); }
    std::string All() const {
        std::string s;
        for (const std::string& line : fLines) s += line;
        return s;
    }

    std::vector<std::string> fLines;

private:
    Vun::LogSink fSavedSink;
};

} // namespace VunServiceTest
