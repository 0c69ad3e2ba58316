// The interface through which the engine reaches what the host system
// provides. Only the operations the kernel uses so far are declared here, in
// the order of the full interface.
#pragma once

#include "Vun_Allocator.h"

namespace Vun {

class MCallback;
class PlatformTimer;
class Runtime;
class String;

class MPlatform {
public:
    // Base directory kinds that the kernel asks for.
    enum Directory {
        kResourceDir = 0,
        kDocumentsDir = 1,
        kTmpDir = 2,
        kSystemResourceDir = 3,
        kPluginsDir = 9,
    };

    // PathForFile flag: write the path only when that file exists.
    enum { kTestFileExists = 0x2 };

    virtual Vun_Allocator* GetAllocator() const = 0;

    // The frame timer; the caller owns it. NULL when none can be made.
    virtual PlatformTimer* CreateTimerWithCallback(MCallback& callback) const = 0;

    // Shows the script-error alert. The traceback may be empty.
    virtual void RuntimeErrorNotification(const char* errorType, const char* message,
                                          const char* stacktrace) const = 0;

    // A fatal start-up problem.
    virtual void RaiseError(int code, const char* message) const = 0;

    // Writes the absolute path of filename (the directory itself for NULL)
    // in the base directory into result. With kTestFileExists the result is
    // left empty unless the file exists.
    virtual void PathForFile(const char* filename, int baseDir, int flags,
                             String& result) const = 0;

    // Bracket every stretch of Lua work of the runtime.
    virtual void BeginRuntime(const Runtime& runtime) const = 0;
    virtual void EndRuntime(const Runtime& runtime) const = 0;

    virtual void Suspend() const = 0;
    virtual void Resume() const = 0;

    virtual ~MPlatform() = default;
};

} // namespace Vun
