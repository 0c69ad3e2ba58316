// The stand-in of the system's bundle resource requests: the resources of a
// tag are a folder of the game (named by the game's manifest). Accessing a
// tag's resources "downloads" them: the progress counts the folder's files,
// one every tenth of a second on the host's clock, unless they are already on
// the device (downloaded before in this run), and then completes. Completions
// are called on the main thread from the host's run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vun {
class HostRunLoop;
}

namespace Kestro {

class BundleResourceRequest : public std::enable_shared_from_this<BundleResourceRequest> {
public:
    // errorCode 0: the resources are available.
    using Completion = std::function<void(int errorCode, const std::string& error)>;
    using ConditionalCompletion = std::function<void(bool available)>;

    static constexpr int kInvalidTagError = 4994;
    static constexpr int kCancelledError = 3072;
    static constexpr double kUrgentPriority = 1.7976931348623157e308;
    static constexpr double kStepSeconds = 0.1;

    // folder empty: the tag is not one of the game's.
    BundleResourceRequest(Vun::HostRunLoop* runLoop, std::string tag, std::string folder);

    const std::string& GetTag() const { return fTag; }
    const std::string& GetFolder() const { return fFolder; }

    void BeginAccessing(Completion completion);
    void ConditionallyBeginAccessing(ConditionalCompletion completion);
    // The resources may be purged from now on.
    void EndAccessing() { fAccessing = false; }

    void Pause() { fPaused = true; }
    void Resume();
    // A download under way completes with the cancelled error.
    void Cancel();

    double GetFractionCompleted() const {
        return fTotal > 0 ? static_cast<double>(fCompleted) / static_cast<double>(fTotal) : 0.0;
    }
    int64_t GetTotalUnitCount() const { return fTotal; }
    int64_t GetCompletedUnitCount() const { return fCompleted; }
    double GetLoadingPriority() const { return fLoadingPriority; }
    void SetLoadingPriority(double priority) { fLoadingPriority = priority; }

    // Whether the tag's folder was downloaded before in this run.
    static bool IsOnDevice(const std::string& folder);

private:
    void ScheduleStep();
    void Step();
    void Finish(int errorCode, const std::string& error);

    Vun::HostRunLoop* fRunLoop;
    std::string fTag;
    std::string fFolder;
    Completion fCompletion;
    int64_t fTotal = 0;
    int64_t fCompleted = 0;
    double fLoadingPriority = 0.5;
    bool fAccessing = false;
    bool fDownloading = false;
    bool fStepPending = false;
    bool fPaused = false;
};

} // namespace Kestro
