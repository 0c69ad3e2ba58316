#include "Vun_AppleQueueAudioRecorder.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <glob.h>
#include <vector>

#include "Vun_AbsoluteTime.h"
#include "Vun_AudioSessionManager.h"
#include "Vun_Event.h"
#include "Vun_Log.h"

namespace Vun {

namespace {

std::atomic<bool> sToldNoInput{false};

// Whether the machine has an input device to open, asked without opening
// one: opening a device that is not there makes the sound libraries print
// their errors. OpenAL's ALSA backend lists its default device even without
// a sound card; that alone counts only when a card offers capture.
bool MachineHasInputDevice() {
    const ALCchar* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (list == nullptr || *list == '\0') {
        return false;
    }
    const bool onlyAlsaDefault = std::strcmp(list, "ALSA Default") == 0 && list[std::strlen(list) + 1] == '\0';
    if (!onlyAlsaDefault) {
        return true;
    }
    glob_t found = {};
    const bool capture = glob("/dev/snd/pcmC*D*c", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return capture;
}

// "completion" with the error of a recording that could not be written.
class RecordingErrorEvent : public ErrorEvent {
public:
    explicit RecordingErrorEvent(std::string message) : fMessage(std::move(message)) {
        errorMessage = fMessage.c_str();
        errorCode = -1;
    }
    const char* Name() const override { return CompletionEvent::kName; }

private:
    std::string fMessage;
};

} // namespace

AppleQueueAudioRecorder::AppleQueueAudioRecorder(const LuaStateHandle& handle, Vun_Allocator* allocator,
                                                 const char* filePath)
    : PlatformAudioRecorder(handle, allocator, filePath) {}

AppleQueueAudioRecorder::~AppleQueueAudioRecorder() {
    if (fIsRecording) {
        StopRecording();
    }
    Close();
}

void AppleQueueAudioRecorder::Fail(const std::string& message) {
    Vun_LogPrintf("ERROR: audio recorder: %s\n", message.c_str());
    ScheduleDispatch(new RecordingErrorEvent(message));
}

void AppleQueueAudioRecorder::StartRecording() {
    if (fIsRecording) {
        return;
    }
    fIsStopRequested = false;
    fWriteError.clear();
    const char* path = GetFilePath();
    const int rate = static_cast<int>(fSampleRate);
    if (path && *path) {
        SF_INFO info = {};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        if (!fTarget.Create(path)) {
            Fail(std::string("cannot write '") + path + "': " + std::strerror(errno));
            return;
        }
        SNDFILE* file = sf_open_fd(fTarget.Descriptor(), SFM_WRITE, &info, SF_FALSE);
        if (!file) {
            Fail(std::string("cannot write '") + path + "': " + sf_strerror(nullptr));
            fTarget.Discard();
            return;
        }
        fFile = file;
    }
    AudioSessionManager::GetInstance()->SetImplicitRecordingModeIfNecessary();

    ALCdevice* device = MachineHasInputDevice()
                            ? alcCaptureOpenDevice(nullptr, static_cast<ALCuint>(rate), AL_FORMAT_MONO16, rate / 2)
                            : nullptr;
    fDevice = device;
    fIsRecording = true;
    if (device) {
        alcCaptureStart(device);
        fStopCapture = false;
        fCaptureThread = std::thread(&AppleQueueAudioRecorder::Capture, this);
    } else {
        if (!sToldNoInput.exchange(true)) {
            Vun_LogPrintf("WARNING: no audio input device: recordings hold silence\n");
        }
        fStartTime = Vun_GetAbsoluteTime();
    }
}

// The input side: takes what the device captured every few milliseconds so
// its half-second buffer never overflows.
void AppleQueueAudioRecorder::Capture() {
    // Nothing thrown may leave the thread: the recording stops taking input
    // and its file reports the failure when it is closed.
    try {
        while (!fStopCapture.load()) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (...) {
        Vun_LogPrintf("ERROR: audio recording: the input could not be taken\n");
        std::lock_guard<std::mutex> guard(fFileLock);
        if (fWriteError.empty()) {
            fWriteError.assign("input lost");
        }
    }
}

void AppleQueueAudioRecorder::Drain() {
    auto* device = static_cast<ALCdevice*>(fDevice);
    ALCint available = 0;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
    if (available <= 0) {
        return;
    }
    std::vector<int16_t> samples(static_cast<size_t>(available));
    alcCaptureSamples(device, samples.data(), available);
    Write(samples.data(), available);
}

void AppleQueueAudioRecorder::Write(const int16_t* samples, long count) {
    std::lock_guard<std::mutex> guard(fFileLock);
    if (!fFile || !fWriteError.empty()) {
        return;
    }
    if (sf_write_short(static_cast<SNDFILE*>(fFile), samples, count) != count) {
        fWriteError = sf_strerror(static_cast<SNDFILE*>(fFile));
    }
}

void AppleQueueAudioRecorder::StopRecording() {
    if (!fIsRecording) {
        // A start still to come must not begin a recording.
        fIsStopRequested = true;
        return;
    }
    if (fDevice) {
        fStopCapture = true;
        fCaptureThread.join();
        auto* device = static_cast<ALCdevice*>(fDevice);
        alcCaptureStop(device);
        Drain();
        alcCaptureCloseDevice(device);
        fDevice = nullptr;
    } else {
        const uint64_t elapsedUs = Vun_AbsoluteToMicroseconds(Vun_GetAbsoluteTime() - fStartTime);
        const uint64_t frames = elapsedUs * fSampleRate / 1000000;
        const std::vector<int16_t> silence(4096, 0);
        for (uint64_t written = 0; written < frames;) {
            const uint64_t count = std::min<uint64_t>(silence.size(), frames - written);
            Write(silence.data(), static_cast<long>(count));
            written += count;
        }
    }
    Close();
    AudioSessionManager::GetInstance()->RestoreAudioSessionCategoryIfNecessary();
    fIsRecording = false;
}

void AppleQueueAudioRecorder::Close() {
    std::string error;
    {
        std::lock_guard<std::mutex> guard(fFileLock);
        if (!fFile) {
            return;
        }
        if (sf_close(static_cast<SNDFILE*>(fFile)) != 0 && fWriteError.empty()) {
            fWriteError = "the file could not be closed";
        }
        fFile = nullptr;
        error.swap(fWriteError);
    }
    // A recording cut short by a write error is not left half-written: the
    // file keeps what it held before.
    if (error.empty() && !fTarget.Commit()) {
        error = std::strerror(errno);
    }
    fTarget.Discard();
    if (!error.empty()) {
        Fail(std::string("cannot write '") + GetFilePath() + "': " + error);
    }
}

} // namespace Vun
