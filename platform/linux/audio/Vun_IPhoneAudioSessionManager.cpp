/*
 * Keeps the process's one audio session in order: whether it is active, which category it has, and
 * how the OpenAL player behaves around interruptions, recordings and movies.
 * IPhoneAudioSessionManager is a thin front that forwards to a lazily created Implementation,
 * which talks to AudioSessionServices and logs failed calls to the system log. Before recording,
 * the current category is saved and exchanged for one that allows input; the restore call puts the
 * saved one back, unless a category was set by hand in between. Background audio has to be
 * declared before the first use, because the constructor reads that flag.
 */
#include "Vun_IPhoneAudioSessionManager.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Vun_AudioSessionServices.h"
#include "Vun_Log.h"
#include "Vun_PlatformOpenALPlayer.h"

using Vun::AudioSessionServices;

namespace {

using Implementation = Vun_IPhoneAudioSessionManagerImplementation;

Implementation* sSharedManager = nullptr;
// Held while sSharedManager is created and while it is destroyed. It is not recursive, so the
// Implementation constructor must not call sharedManager().
std::mutex sSharedManagerLock;
bool sDeclaresBackgroundAudio = false;
// One buffer shared by all FormatStatus calls. Its longest text is ten characters, such as
// 0xffff0000, plus the terminator, so 16 bytes are enough.
char sStatusText[16];

void RealSleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A pointer so that the wait after an interruption can be replaced through SetSleepFunction. It is
// never null.
void (*sSleep)(double seconds) = &RealSleep;

// Session failures go to the system log.
void LogSession(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogSession(const char* format, ...) {
    // Longer messages are cut to 511 characters; vsnprintf still ends them with a terminator.
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    Vun_LogWriteToSystemLog(message);
}

AudioSessionServices& Session() { return AudioSessionServices::Get(); }

} // namespace

// ----------------------------------------------------------------------------
// Vun_IPhoneAudioSessionManagerImplementation

Implementation* Implementation::sharedManager() {
    std::lock_guard<std::mutex> lock(sSharedManagerLock);
    if (!sSharedManager) {
        sSharedManager = new Implementation();
    }
    return sSharedManager;
}

// Call this before the first sharedManager(): the constructor picks the starting category from the
// flag. A later call changes only what supportsBackgroundAudio() answers.
void Implementation::SetDeclaresBackgroundAudio(bool declares) { sDeclaresBackgroundAudio = declares; }

// Null brings back the real sleep, so interruptionListener can call sSleep without a check.
void Implementation::SetSleepFunction(void (*sleep)(double seconds)) { sSleep = sleep ? sleep : &RealSleep; }

// The reset runs even when no manager exists, and under the lock, so another thread cannot create
// a new manager and initialize the session between the delete and the reset.
void Implementation::DestroySharedManager() {
    std::lock_guard<std::mutex> lock(sSharedManagerLock);
    delete sSharedManager;
    sSharedManager = nullptr;
    Session().Reset();
}

// Renders a status in the most readable of three forms. Four printable bytes, high byte first,
// become a quoted code: 0x666d743f gives 'fmt?'. Otherwise small numbers are decimal, so -50 gives
// -50, and the rest are hexadecimal, so 200000 gives 0x30d40. The result points into sStatusText
// and holds only until the next call, so two results cannot be used in one log line.
const char* Implementation::FormatStatus(int32_t status) {
    const uint32_t bits = static_cast<uint32_t>(status);
    const char characters[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                                static_cast<char>(bits >> 8), static_cast<char>(bits)};
    bool printable = true;
    for (char c : characters) {
        // The cast matters: isprint is undefined for negative values, which a plain char holds for
        // bytes of 0x80 and above where char is signed.
        printable = printable && std::isprint(static_cast<unsigned char>(c));
    }
    if (printable) {
        std::snprintf(sStatusText, sizeof sStatusText, "'%c%c%c%c'", characters[0], characters[1], characters[2],
                      characters[3]);
    } else if (status > -200000 && status < 200000) {
        std::snprintf(sStatusText, sizeof sStatusText, "%d", static_cast<int>(status));
    } else {
        std::snprintf(sStatusText, sizeof sStatusText, "0x%x", bits);
    }
    return sStatusText;
}

Implementation::Vun_IPhoneAudioSessionManagerImplementation() {
    // Passes this as the client data, which is how the static listener finds its manager again.
    int32_t status = Session().Initialize(&Implementation::interruptionListener, this);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error initializing audio session! %s\n", FormatStatus(status));
    }
    if (supportsBackgroundAudio()) {
        // Both saved categories start out as playback, so a restore that comes before any save
        // keeps the category set just below.
        fSavedPreviousSessionCategory = kMediaPlayback;
        fSavedBackgroundPreviousSessionCategory = kMediaPlayback;
        const uint32_t category = kMediaPlayback;
        status = Session().SetProperty(kCategoryProperty, sizeof category, &category);
        if (status != AudioSessionServices::kNoError) {
            LogSession("Vun_IPhoneAudioSessionManagerImplementation::init() Error setting audio session category! %s\n",
                       FormatStatus(status));
        }
    }
}

// Asking for the state already recorded returns true without reaching the service. The second
// argument to SetActive is the inverse of the first: activating passes (true, false), deactivating
// (false, true).
bool Implementation::setAudioSessionActive(bool active) {
    if (active == fAudioSessionActive) {
        return true;
    }
    const int32_t status = Session().SetActive(active, !active);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error setting audio session active to %d! %s\n", active ? 1 : 0, FormatStatus(status));
    }
    fAudioSessionActive = active;
    return status == AudioSessionServices::kNoError;
}

// From here on the category belongs to the caller: setAudioSessionCategory no longer saves the
// previous one and restoreAudioSessionCategoryIfNecessary does nothing. The mode is set even if
// the service refuses the category, and ends only when setImplicitRecordingModeIfNecessary has to
// replace a category that cannot record.
void Implementation::setManualAudioSessionCategory(uint32_t category) {
    fUsingManualSessionManagment = true;
    const int32_t status = Session().SetProperty(kCategoryProperty, sizeof category, &category);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Vun_IPhoneAudioSessionManagerImplementation::Start() Error setting audio session category! %s\n",
                   FormatStatus(status));
    }
}

void Implementation::setAudioSessionCategory(uint32_t category) {
    if (!fUsingManualSessionManagment) {
        // Has to come before SetProperty, or the new category would be saved as the previous one.
        fSavedPreviousSessionCategory = audioSessionCategory();
    }
    const int32_t status = Session().SetProperty(kCategoryProperty, sizeof category, &category);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Vun_IPhoneAudioSessionManagerImplementation::Start() Error setting audio session category! %s\n",
                   FormatStatus(status));
    }
}

uint32_t Implementation::audioSessionCategory() const {
    uint32_t category = 0;
    if (Session().GetProperty(kCategoryProperty, sizeof category, &category) != AudioSessionServices::kNoError) {
        return 0;
    }
    return category;
}

bool Implementation::supportsBackgroundAudio() const { return sDeclaresBackgroundAudio; }

// True for the playback category and the two recording ones. A category that cannot be read counts
// as not allowed.
bool Implementation::allowsAudioDuringScreenLock() const {
    uint32_t category = 0;
    const int32_t status = Session().GetProperty(kCategoryProperty, sizeof category, &category);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Vun_IPhoneAudioSessionManagerImplementation::allowsAudioDuringScreenLock: Error getting audio session category! %s\n",
                   FormatStatus(status));
        return false;
    }
    return category == kMediaPlayback || category == kRecordAudio || category == kPlayAndRecord;
}

// Called by the session with the pointer given to Initialize. Without a player neither state has
// any effect, not even on fInInterruption.
void Implementation::interruptionListener(void* clientData, uint32_t state) {
    auto* self = static_cast<Implementation*>(clientData);
    Vun::PlatformOpenALPlayer* player = Vun::PlatformOpenALPlayer::GetInstance();
    if (!self || !player) {
        return;
    }
    if (state == AudioSessionServices::kBeginInterruption) {
        self->fInInterruption = true;
        player->BeginInterruption();
    } else if (state == AudioSessionServices::kEndInterruption) {
        // Blocks the calling thread for a second before sound returns. fInInterruption stays true
        // during the wait and is cleared last, after the player and the session have been handled.
        sSleep(1.0);
        // A suspended runtime gets its sound back when it resumes, not while
        // it is away.
        if (!player->IsSuspended()) {
            player->EndInterruption();
        }
        self->setAudioSessionActive(true);
        self->fInInterruption = false;
    }
}

// Saves the current category and switches to play-and-record. For example, with playback set,
// playback is saved, and the later restore sets it again.
void Implementation::setImplicitRecordingModeIfNecessary() {
    setAudioSessionActive(true);
    uint32_t category = 0;
    int32_t status = Session().GetProperty(kCategoryProperty, sizeof category, &category);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Vun_IPhoneAudioSessionManagerImplementation::setImplicitRecordingModeIfNecessary: Error getting audio session category! %s\n",
                   FormatStatus(status));
    }
    // Already able to record, so nothing is saved. This also protects a repeated call: the saved
    // category stays the one from before the first switch instead of becoming play-and-record.
    if (category == kPlayAndRecord || category == kRecordAudio) {
        return;
    }
    fSavedPreviousSessionCategory = category;
    if (fUsingManualSessionManagment) {
        LogSession("AudioSession categories are being managed manually, but while trying to record, the audio session is set incorrectly.");
        // Manual mode must end here, since restoreAudioSessionCategoryIfNecessary returns early
        // while it is on and would leave the recording category in place.
        fUsingManualSessionManagment = false;
    }
    setAudioSessionActive(true);
    const uint32_t recording = kPlayAndRecord;
    status = Session().SetProperty(kCategoryProperty, sizeof recording, &recording);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Vun_IPhoneAudioSessionManagerImplementation::setImplicitRecordingModeIfNecessary Error setting audio session category! %s\n",
                   FormatStatus(status));
    }
}

void Implementation::restoreAudioSessionCategoryIfNecessary() {
    if (fUsingManualSessionManagment) {
        return;
    }
    const uint32_t category = fSavedPreviousSessionCategory;
    const int32_t status = Session().SetProperty(kCategoryProperty, sizeof category, &category);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Vun_IPhoneAudioSessionManagerImplementation::restoreAudioSessionCategoryIfNecessary: Error setting audio session category! %s\n",
                   FormatStatus(status));
    }
}

void Implementation::prepareAudioSystemForMoviePlayback() {
    Vun::PlatformOpenALPlayer* player = Vun::PlatformOpenALPlayer::GetInstance();
    // propertyUInt32 also gives 0 when the read fails, so an unreadable property pauses the
    // engine's sound just as an unset one does.
    if (player && propertyUInt32(kMixWithOthersProperty) == 0) {
        // Engine sound pauses while the movie plays.
        player->BeginInterruption();
    }
}

void Implementation::restoreAudioSystemFromMoviePlayback() {
    Vun::PlatformOpenALPlayer* player = Vun::PlatformOpenALPlayer::GetInstance();
    // Asks the player itself instead of remembering what the prepare call did, so nothing is
    // resumed if sound was left mixing with the movie.
    if (player && player->IsInInterruption()) {
        player->EndInterruption();
    }
}

// Picks the value type by property code, with unlisted codes treated as unsigned integers.
// GetPropertyType casts the letter straight to PropertyType, so the letters and the enumerators
// must agree.
char Implementation::propertyType(uint32_t code) const {
    switch (code) {
    case Vun::AudioSessionCode("chbd"):
    case Vun::AudioSessionCode("chov"):
    case Vun::AudioSessionCode("cilt"):
    case Vun::AudioSessionCode("colt"):
    case Vun::AudioSessionCode("iobd"):
        return 'f';
    case Vun::AudioSessionCode("chsr"):
    case Vun::AudioSessionCode("hwsr"):
        return 'd';
    case kActiveProperty:
        return 'B';
    default:
        return 'I';
    }
}

// A failed read is logged and gives 0, which the caller cannot tell from a stored 0. The float
// getters do the same.
uint32_t Implementation::propertyUInt32(uint32_t code) const {
    uint32_t value = 0;
    const int32_t status = Session().GetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionGetProperty UInt32: %s\n", FormatStatus(status));
        return 0;
    }
    return value;
}

float Implementation::propertyFloat32(uint32_t code) const {
    float value = 0.0f;
    const int32_t status = Session().GetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionGetProperty Float32: %s\n", FormatStatus(status));
        return 0.0f;
    }
    return value;
}

double Implementation::propertyFloat64(uint32_t code) const {
    double value = 0.0;
    const int32_t status = Session().GetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionGetProperty Float64: %s\n", FormatStatus(status));
        return 0.0;
    }
    return value;
}

bool Implementation::propertyBool(uint32_t code) const {
    // The active state is answered from the manager's own record, without asking the service.
    if (code == kActiveProperty) {
        return fAudioSessionActive;
    }
    uint8_t value = 0;
    const int32_t status = Session().GetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionGetProperty Bool: %s\n", FormatStatus(status));
        return false;
    }
    return value != 0;
}

void Implementation::setPropertyUInt32(uint32_t code, uint32_t value) {
    // A category set as a property counts as the caller's own choice and turns on manual mode.
    if (code == kCategoryProperty) {
        setManualAudioSessionCategory(value);
        return;
    }
    const int32_t status = Session().SetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionSetProperty UInt32: %s\n", FormatStatus(status));
    }
}

void Implementation::setPropertyFloat32(uint32_t code, float value) {
    const int32_t status = Session().SetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionSetProperty Float32: %s\n", FormatStatus(status));
    }
}

void Implementation::setPropertyFloat64(uint32_t code, double value) {
    const int32_t status = Session().SetProperty(code, sizeof value, &value);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionSetProperty Float64: %s\n", FormatStatus(status));
    }
}

void Implementation::setPropertyBool(uint32_t code, bool value) {
    // Goes through setAudioSessionActive so that the record propertyBool reads stays up to date.
    if (code == kActiveProperty) {
        setAudioSessionActive(value);
        return;
    }
    const uint8_t byte = value ? 1 : 0;
    const int32_t status = Session().SetProperty(code, sizeof byte, &byte);
    if (status != AudioSessionServices::kNoError) {
        LogSession("Error with AudioSessionSetProperty Bool: %s\n", FormatStatus(status));
    }
}

// ----------------------------------------------------------------------------
// Vun::IPhoneAudioSessionManager

namespace Vun {

namespace {

// Unlike sSharedManager it has no lock, so creating and releasing it must not happen on two
// threads at once.
IPhoneAudioSessionManager* sInstance = nullptr;

// Looked up afresh for each forwarded call, so no pointer outlives DestroySharedManager. The first
// call creates the manager and thereby initializes the session.
Implementation* Shared() { return Implementation::sharedManager(); }

} // namespace

IPhoneAudioSessionManager* IPhoneAudioSessionManager::GetInstance() {
    if (!sInstance) {
        sInstance = new IPhoneAudioSessionManager();
    }
    return sInstance;
}

// Deletes only the front. The Implementation, with its saved category and manual mode, lives on
// until DestroySharedManager. The null result lets a caller clear its own pointer in the same
// statement.
IPhoneAudioSessionManager* IPhoneAudioSessionManager::ReleaseInstance() {
    delete sInstance;
    sInstance = nullptr;
    return nullptr;
}

bool IPhoneAudioSessionManager::SetAudioSessionActive(bool active) { return Shared()->setAudioSessionActive(active); }
bool IPhoneAudioSessionManager::AudioSessionActive() const { return Shared()->audioSessionActive(); }
void IPhoneAudioSessionManager::SetImplicitRecordingModeIfNecessary() { Shared()->setImplicitRecordingModeIfNecessary(); }
void IPhoneAudioSessionManager::RestoreAudioSessionCategoryIfNecessary() {
    Shared()->restoreAudioSessionCategoryIfNecessary();
}
void IPhoneAudioSessionManager::PrepareAudioSystemForMoviePlayback() { Shared()->prepareAudioSystemForMoviePlayback(); }
void IPhoneAudioSessionManager::RestoreAudioSystemFromMoviePlayback() { Shared()->restoreAudioSystemFromMoviePlayback(); }
bool IPhoneAudioSessionManager::SupportsBackgroundAudio() const { return Shared()->supportsBackgroundAudio(); }
bool IPhoneAudioSessionManager::AllowsAudioDuringScreenLock() const { return Shared()->allowsAudioDuringScreenLock(); }
bool IPhoneAudioSessionManager::InInterruption() const { return Shared()->inInterruption(); }

AudioSessionManager::PropertyType IPhoneAudioSessionManager::GetPropertyType(uint32_t code) const {
    return static_cast<PropertyType>(Shared()->propertyType(code));
}

uint32_t IPhoneAudioSessionManager::GetPropertyUInt32(uint32_t code) const { return Shared()->propertyUInt32(code); }
float IPhoneAudioSessionManager::GetPropertyFloat32(uint32_t code) const { return Shared()->propertyFloat32(code); }
double IPhoneAudioSessionManager::GetPropertyFloat64(uint32_t code) const { return Shared()->propertyFloat64(code); }
bool IPhoneAudioSessionManager::GetPropertyBool(uint32_t code) const { return Shared()->propertyBool(code); }
void IPhoneAudioSessionManager::SetPropertyUInt32(uint32_t code, uint32_t value) { Shared()->setPropertyUInt32(code, value); }
void IPhoneAudioSessionManager::SetPropertyFloat32(uint32_t code, float value) { Shared()->setPropertyFloat32(code, value); }
void IPhoneAudioSessionManager::SetPropertyFloat64(uint32_t code, double value) { Shared()->setPropertyFloat64(code, value); }
void IPhoneAudioSessionManager::SetPropertyBool(uint32_t code, bool value) { Shared()->setPropertyBool(code, value); }

// Carries any property type in a double, which holds every 32-bit unsigned value exactly. True
// says only that the value was passed on; a refusal by the service is just logged.
bool IPhoneAudioSessionManager::SetProperty(uint32_t code, PropertyType type, double value) {
    switch (type) {
    case kFloat32:
        SetPropertyFloat32(code, static_cast<float>(value));
        break;
    case kFloat64:
        SetPropertyFloat64(code, value);
        break;
    case kBoolean:
        SetPropertyBool(code, value != 0.0);
        break;
    default:
        // The value must lie within the range of uint32_t, as converting a negative or larger
        // double is undefined.
        SetPropertyUInt32(code, static_cast<uint32_t>(value));
        break;
    }
    return true;
}

// False only for a null target. A failed read still returns true and stores 0. The type should be
// the one GetPropertyType names for the code.
bool IPhoneAudioSessionManager::GetProperty(uint32_t code, PropertyType type, double* value) const {
    if (!value) {
        return false;
    }
    switch (type) {
    case kFloat32:
        *value = GetPropertyFloat32(code);
        break;
    case kFloat64:
        *value = GetPropertyFloat64(code);
        break;
    case kBoolean:
        *value = GetPropertyBool(code) ? 1.0 : 0.0;
        break;
    default:
        *value = GetPropertyUInt32(code);
        break;
    }
    return true;
}

} // namespace Vun

Vun::AudioSessionManager* Vun_NewPlatformAudioSessionManager() { return Vun::IPhoneAudioSessionManager::GetInstance(); }

void Vun_ReleasePlatformAudioSessionManager(Vun::AudioSessionManager* manager) {
    // The shared instance must go through ReleaseInstance, which also clears sInstance; a plain
    // delete would leave GetInstance returning a dangling pointer.
    if (manager == Vun::IPhoneAudioSessionManager::GetInstance()) {
        Vun::IPhoneAudioSessionManager::ReleaseInstance();
    } else {
        delete manager;
    }
}
