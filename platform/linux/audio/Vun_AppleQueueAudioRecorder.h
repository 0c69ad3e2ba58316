// The audio recorder of media.newRecording: 16-bit mono samples from the
// default capture device written to a WAV file. Without an input device (a
// headless machine) it records silence as long as the recording lasted on
// the engine's clock, and says so in the log once. The recording is written
// beside its file's name and takes that name when it stops, whole.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "Vun_File.h"
#include "Vun_PlatformNotifier.h"

namespace Vun {

class AppleQueueAudioRecorder : public PlatformAudioRecorder {
public:
    AppleQueueAudioRecorder(const LuaStateHandle& handle, Vun_Allocator* allocator, const char* filePath);
    ~AppleQueueAudioRecorder() override;

    void StartRecording() override;
    void StopRecording() override;

    // Whether the last recording came from an input device.
    bool HasInputDevice() const { return fDevice != nullptr; }

private:
    void Capture();
    void Drain();
    // Writes count samples; on failure remembers the error.
    void Write(const int16_t* samples, long count);
    void Fail(const std::string& message);
    void Close();

    void* fFile = nullptr;  // SNDFILE*, writing into fTarget
    Vun_SafeFile fTarget;
    void* fDevice = nullptr;  // ALCdevice*
    uint64_t fStartTime = 0;
    std::thread fCaptureThread;
    std::atomic<bool> fStopCapture{false};
    // Guards the file against the capture thread.
    std::mutex fFileLock;
    std::string fWriteError;
    bool fIsStopRequested = false;
};

} // namespace Vun
