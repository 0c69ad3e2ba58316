/*
 * Answers the photo and video pickers from files already queued in the host application, without
 * showing any window. Show either ends the session at once for an unavailable source or posts the
 * picker's Answer to the run loop. Answer then takes one queued file, turns it into a bitmap or a
 * file URL, and dispatches a completion event, also when nothing usable was picked. For images,
 * the destination set by Show stays in the picker until Answer consumes it.
 */
#include "Vun_IPhoneMediaProvider.h"

#include "Vun_HostApplication.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_Log.h"
#include "Vun_MHost.h"
#include "Vun_MPlatform.h"
#include "Vun_MediaCompletionData.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_VideoDecoder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Vun {

namespace {

// Returns the text after the last dot, without the dot, or an empty string. A dot before the last
// slash belongs to a directory: "/a.b/file" gives "", while "/a.b/Photo.JPEG" gives "jpeg".
std::string LowercaseExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // of a UTF-8 name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The picker's own object of a picked image that went to a file: the event
// then says completed without a target.
class SavedImage : public MediaCompletionObject {};

} // namespace

// ----------------------------------------------------------------------------
// IPhoneMediaProvider

bool IPhoneMediaProvider::IsSourceAvailable(int source) const {
    // Any value but the camera's passes, so an unknown source number counts as available.
    return source != kCameraSource;
}

// The posted closure holds only a weak reference to the token. Once the provider and its token are
// destroyed, lock fails and the answer is dropped; the closure itself keeps no provider alive.
void IPhoneMediaProvider::Show(std::function<void()> answer) const {
    std::weak_ptr<int> alive = fAlive;
    fHost.GetRunLoop().Post([alive, answer = std::move(answer)] {
        if (alive.lock()) {
            answer();
        }
    });
}

bool IPhoneMediaProvider::TakePickedFile(std::string& path) const {
    return fHost.GetApplication().TakePickedFile(path);
}

// ----------------------------------------------------------------------------
// IPhoneImagePickerProvider

IPhoneImagePickerProvider::IPhoneImagePickerProvider(const LuaStateHandle& handle, MHost& host,
                                                     const MPlatform& platform)
    : PlatformImageProvider(handle), fPresenter(host), fPlatform(platform) {}

bool IPhoneImagePickerProvider::IsSourceAvailable(int source) const { return fPresenter.IsSourceAvailable(source); }

// Nothing on this system refuses an available source.
bool IPhoneImagePickerProvider::HasAccessToSource(int source) const { return IsSourceAvailable(source); }

void IPhoneImagePickerProvider::Show(int source, const char* destinationPath, lua_State*) {
    // A null path and an empty one differ: only null asks for an image object in the event.
    fHasDestinationPath = destinationPath != nullptr;
    fDestinationPath = destinationPath ? destinationPath : "";
    if (!IsSourceAvailable(source)) {
        EndSession();
        return;
    }
    // Capturing a bare this works because the token checked before the call sits in fPresenter, a
    // member of this same object, and so dies with it.
    fPresenter.Show([this] { Answer(); });
}

void IPhoneImagePickerProvider::Answer() {
    std::string picked;
    PlatformBitmap* bitmap = nullptr;
    if (fPresenter.TakePickedFile(picked)) {
        bitmap = fPlatform.CreateBitmap(picked.c_str(), false);
        // A bitmap object with no width or height means that the file did not decode. It is
        // dropped here, and the event goes out as it does for a cancelled picker.
        if (bitmap && (bitmap->Width() == 0 || bitmap->Height() == 0)) {
            Vun_LogPrintf("ERROR: photo picker: '%s' is not an image\n", picked.c_str());
            delete bitmap;
            bitmap = nullptr;
        }
    }
    if (bitmap && fHasDestinationPath) {
        WriteAtomically(fPlatform, *bitmap, fDestinationPath);
        delete bitmap;
        // The destination is cleared before the dispatch, so a Show called by a listener during
        // the event keeps the path it sets.
        fHasDestinationPath = false;
        fDestinationPath.clear();
        MediaCompletionData saved(nullptr, new SavedImage());
        DispatchCompletion(&MediaCompletionData::PushFields, &saved);
        return;
    }
    fHasDestinationPath = false;
    fDestinationPath.clear();
    // The bitmap is not deleted on this path, as it is the event's target; it is null when nothing
    // was picked or decoded. The result itself is a local, valid only during the dispatch.
    MediaCompletionData result(bitmap, nullptr);
    DispatchCompletion(&MediaCompletionData::PushFields, &result);
}

bool IPhoneImagePickerProvider::WriteAtomically(const MPlatform& platform, PlatformBitmap& bitmap,
                                                const std::string& path) {
    const std::string extension = LowercaseExtension(path);
    // The size check must come first: for a shorter extension the unsigned subtraction would wrap
    // and compare would throw. Only the ending counts, so "xpng" is PNG too.
    const bool png = extension.size() >= 3 && extension.compare(extension.size() - 3, 3, "png") == 0;
    const bool jpeg = extension == "jpg" || extension == "jpeg";
    if (!png && !jpeg) {
        return true;
    }
    // The writer chooses the format by the name's ending.
    const std::string temporary = path + ".partial." + std::to_string(::getpid()) + (png ? ".png" : ".jpg");
    // For "out/a.jpeg" and process 42 the temporary is "out/a.jpeg.partial.42.jpg". A failed write
    // may leave part of it behind, hence the removal.
    if (!Vun_LinuxWriteBitmap(bitmap, platform.GetAllocator(), temporary.c_str(), 1.0f)) {
        std::remove(temporary.c_str());
        return false;
    }
    // Being in the same directory, the temporary is on the same file system, where rename replaces
    // an existing target in one step.
    if (0 != std::rename(temporary.c_str(), path.c_str())) {
        Vun_LogPrintf("ERROR: photo picker: cannot write '%s'\n", path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// ----------------------------------------------------------------------------
// IPhoneVideoPickerProvider

IPhoneVideoPickerProvider::IPhoneVideoPickerProvider(const LuaStateHandle& handle, MHost& host)
    : PlatformVideoProvider(handle), fPresenter(host) {}

bool IPhoneVideoPickerProvider::IsSourceAvailable(int source) const { return fPresenter.IsSourceAvailable(source); }

void IPhoneVideoPickerProvider::Show(int source, lua_State*, int, int) {
    if (!IsSourceAvailable(source)) {
        EndSession();
        return;
    }
    fPresenter.Show([this] { Answer(); });
}

void IPhoneVideoPickerProvider::Answer() {
    std::string picked;
    struct stat info;
    char absolute[PATH_MAX];
    // The order matters: each test needs the one before it, and info and absolute are filled only
    // when all pass. Directories and devices are refused, as are paths that do not resolve.
    if (!fPresenter.TakePickedFile(picked) || 0 != ::stat(picked.c_str(), &info) || !S_ISREG(info.st_mode) ||
        !::realpath(picked.c_str(), absolute)) {
        // An empty name is a cancelled picker and is not logged.
        if (!picked.empty()) {
            Vun_LogPrintf("ERROR: video picker: '%s' is not a file\n", picked.c_str());
        }
        VideoCompletionData none;
        DispatchCompletion(&VideoCompletionData::PushFields, &none);
        return;
    }
    const std::string url = std::string("file://") + absolute;
    // The length in whole seconds; a file that is no video has none.
    const int64_t duration = VideoDecoder::ProbeDurationSeconds(absolute);
    // The duration is capped before narrowing, so 3000000000 seconds becomes 2147483647 instead of
    // wrapping negative; the size stays 64-bit.
    VideoCompletionData result(url.c_str(), static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX)),
                               static_cast<int64_t>(info.st_size));
    DispatchCompletion(&VideoCompletionData::PushFields, &result);
}

} // namespace Vun
