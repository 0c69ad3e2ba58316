/*
 * Plays out a tag's download as timed steps on the host's run loop. BeginAccessing counts the
 * folder's files, then ScheduleStep and Step alternate until the count is reached, and Finish
 * posts the completion. Finished folders go into a process-wide set under a mutex, so later
 * requests for them skip the steps. A request must be owned by a shared_ptr, or its steps find no
 * object to run on.
 */
#include "KestroBundleResourceRequest.h"

#include "Vun_HostRunLoop.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace Kestro {

namespace {

std::mutex gOnDeviceMutex;

std::set<std::string>& OnDevice() {
    static std::set<std::string> folders;
    return folders;
}

int64_t CountFiles(const std::string& folder) {
    std::error_code error;
    int64_t count = 0;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            ++count;
        }
    }
    return count;
}

} // namespace

BundleResourceRequest::BundleResourceRequest(Vun::HostRunLoop* runLoop, std::string tag, std::string folder)
    : fRunLoop(runLoop), fTag(std::move(tag)), fFolder(std::move(folder)) {}

bool BundleResourceRequest::IsOnDevice(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gOnDeviceMutex);
    return OnDevice().count(folder) > 0;
}

void BundleResourceRequest::BeginAccessing(Completion completion) {
    fCompletion = std::move(completion);
    if (fFolder.empty() || !std::filesystem::is_directory(fFolder)) {
        Finish(kInvalidTagError, "The tag '" + fTag + "' is not a tag of this game's on-demand resources.");
        return;
    }
    fAccessing = true;
    if (IsOnDevice(fFolder)) {
        fTotal = fCompleted = 1;
        Finish(0, std::string());
        return;
    }
    // An empty or unreadable folder counts 0 files; raised to 1, it still completes after one
    // step.
    fTotal = std::max<int64_t>(1, CountFiles(fFolder));
    fCompleted = 0;
    fDownloading = true;
    ScheduleStep();
}

void BundleResourceRequest::ConditionallyBeginAccessing(ConditionalCompletion completion) {
    const bool available = !fFolder.empty() && IsOnDevice(fFolder);
    if (available) {
        fAccessing = true;
    }
    if (fRunLoop) {
        fRunLoop->Post([completion = std::move(completion), available] { completion(available); });
    }
}

void BundleResourceRequest::Resume() {
    fPaused = false;
    if (fDownloading) {
        ScheduleStep();
    }
}

void BundleResourceRequest::Cancel() {
    if (fDownloading) {
        Finish(kCancelledError, "The operation was cancelled.");
    }
}

// fStepPending allows one queued step at a time, so a quick Pause and Resume does not double the
// pace.
void BundleResourceRequest::ScheduleStep() {
    if (!fRunLoop || fStepPending || fPaused) {
        return;
    }
    fStepPending = true;
    std::weak_ptr<BundleResourceRequest> weak = weak_from_this();
    fRunLoop->PerformAfterDelay(this, kStepSeconds, [weak] {
        if (auto request = weak.lock()) {
            request->fStepPending = false;
            request->Step();
        }
    });
}

// Three files take three steps, the third completing the request. A step that falls in a pause is
// dropped, and Resume queues a new one.
void BundleResourceRequest::Step() {
    if (!fDownloading || fPaused) {
        return;
    }
    if (++fCompleted < fTotal) {
        ScheduleStep();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(gOnDeviceMutex);
        OnDevice().insert(fFolder);
    }
    Finish(0, std::string());
}

void BundleResourceRequest::Finish(int errorCode, const std::string& error) {
    fDownloading = false;
    if (errorCode != 0) {
        fAccessing = false;
    }
    // Moved out so that it runs at most once. The posted task captures no request, which may be
    // destroyed before it runs.
    Completion completion = std::move(fCompletion);
    fCompletion = nullptr;
    if (completion && fRunLoop) {
        fRunLoop->Post([completion = std::move(completion), errorCode, error] { completion(errorCode, error); });
    }
}

} // namespace Kestro
