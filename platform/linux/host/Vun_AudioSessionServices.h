// The system audio session as this platform keeps it. Linux has no session
// to negotiate with, so this small model stands in for one: a category, an
// active flag and typed properties by four-character code, answering with
// status codes as a system session would. Interruptions (another program
// taking the sound, the output device going away) come from the host or from
// tests, and reach the one interruption listener registered at start.
//
// Main thread only, like the listener's calls.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace Vun {

class AudioSessionServices {
public:
    // state: kBeginInterruption or kEndInterruption.
    using InterruptionListener = void (*)(void* clientData, uint32_t state);

    enum : uint32_t {
        kEndInterruption = 0,
        kBeginInterruption = 1,
    };

    // Statuses (four-character codes).
    enum : int32_t {
        kNoError = 0,
        kNotInitialized = 0x21696e69,         // '!ini'
        kAlreadyInitialized = 0x696e6974,     // 'init'
        kUnsupportedProperty = 0x7074793f,    // 'pty?'
        kBadPropertySize = 0x2173697a,        // '!siz'
        kCannotInterruptOthers = 0x21696e74,  // '!int': activation refused during an interruption
    };

    // The operations a test can make fail.
    enum class Operation { kInitialize, kSetActive, kGetProperty, kSetProperty };

    static AudioSessionServices& Get();

    int32_t Initialize(InterruptionListener listener, void* clientData);
    int32_t SetActive(bool active, bool notifyOthersOnDeactivation);
    // size is the value's size in bytes (1, 4 or 8); the property's type
    // follows from the first write or its default.
    int32_t GetProperty(uint32_t code, uint32_t size, void* value);
    int32_t SetProperty(uint32_t code, uint32_t size, const void* value);

    bool IsActive() const { return fIsActive; }
    bool IsInterrupted() const { return fIsInterrupted; }
    // How often SetActive was called.
    int GetActivationCalls() const { return fActivationCalls; }

    // Another program takes the sound (or the output device goes away) and
    // gives it back: the session is deactivated, and the listener told.
    void BeginInterruption();
    void EndInterruption();
    // The host's word on the output route: a device removed interrupts the
    // session, a device added back ends that interruption.
    void OutputDeviceRemoved();
    void OutputDeviceAdded();

    // Tests: the operation answers status (kNoError undoes it).
    void SetFailure(Operation operation, int32_t status);
    // Tests: back to the state of a fresh process.
    void Reset();

private:
    AudioSessionServices();
    int32_t Failure(Operation operation) const;

    struct Value {
        uint32_t fSize = 4;
        uint64_t fBits = 0;
    };
    std::map<uint32_t, Value> fProperties;
    std::map<Operation, int32_t> fFailures;
    InterruptionListener fListener = nullptr;
    void* fClientData = nullptr;
    bool fIsInitialized = false;
    bool fIsActive = false;
    bool fIsInterrupted = false;
    bool fIsInterruptedByRoute = false;
    int fActivationCalls = 0;
};

} // namespace Vun
