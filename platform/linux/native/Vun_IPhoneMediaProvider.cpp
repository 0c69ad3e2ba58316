/*
 * Shows photo and video pickers and carries the chosen file back to Lua as a completion event. A
 * provider's Show goes to its presenter, which builds a picker, sometimes inside a popover, and
 * the picker's answer is posted to the host's run loop. There the presenter's delegate takes
 * picker and popover out of the presenter before it calls the provider's result delegate, so a
 * listener can open the next picker at once. The result delegate turns the file into a bitmap or
 * URL for DidPick. Camera clips are recorded on a thread that the presenter joins before it goes.
 */
#include "Vun_IPhoneMediaProvider.h"

#include "Vun_CaptureSession.h"
#include "Vun_Display.h"
#include "Vun_HostApplication.h"
#include "Vun_HostBundle.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_MHost.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MPlatform.h"
#include "Vun_MediaCompletionData.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Runtime.h"
#include "Vun_VideoDecoder.h"
#include "Vun_VideoFileWriter.h"

#include "lua.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Vun {

namespace {

// A dot counts only when it comes after the last slash: "/a/photo.PNG" gives "png", while
// "/a.b/photo" gives an empty string because its dot belongs to a folder.
std::string LowercaseExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The picker's own object of a picked image that went to a file: the event
// then says completed without a target.
class SavedImage : public MediaCompletionObject {};

// Each direction is one bit, and "any" is all four together (1 + 2 + 4 + 8 = 15). The comparison
// is case-sensitive, and 0 means an unknown name, which callers must handle themselves.
unsigned ArrowDirectionOfName(const char* name) {
    static const struct {
        const char* name;
        unsigned mask;
    } kDirections[] = {{"any", 15}, {"up", 1}, {"down", 2}, {"left", 4}, {"right", 8}};
    for (const auto& direction : kDirections) {
        if (0 == std::strcmp(name, direction.name)) {
            return direction.mask;
        }
    }
    return 0;
}

// Leaves the Lua stack as it found it. An absent field arrives as nil and gives the fallback; a
// numeric string such as "12" passes lua_isnumber and is converted to 12.
int IntegerField(lua_State* L, int index, const char* key, int fallback) {
    lua_getfield(L, index, key);
    const int value = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : fallback;
    lua_pop(L, 1);
    return value;
}

} // namespace

// ----------------------------------------------------------------------------
// IPhonePickerController

IPhonePickerController::IPhonePickerController(IPhoneMediaPickerControllerDelegate& delegate, int sourceType,
                                               MediaType mediaType)
    : fDelegate(delegate), fSourceType(sourceType), fMediaType(mediaType) {}

// Every route ends in a task posted to the run loop, so the delegate is not called from inside
// Present. The answer function may run on the recording thread, hence it touches nothing of the
// picker itself: the posted task first checks the weak pointer to fAlive, which expires with the
// picker, and only then uses this.
void IPhonePickerController::Present(MHost& host, const Capture& capture) {
    fPresented = true;
    std::weak_ptr<int> alive = fAlive;
    HostRunLoop& loop = host.GetRunLoop();
    auto answer = [this, alive, &loop](bool picked, const std::string& path) {
        loop.Post([this, alive, picked, path] {
            if (alive.lock()) {
                Answer(picked, path);
            }
        });
    };
    HostApplication& application = host.GetApplication();
    if (kCameraSource == fSourceType) {
        if (capture) {
            capture(fMediaType, *this, answer);
        } else {
            // Without a capture function the camera source counts as cancelled, through the same
            // posted path as a real answer.
            answer(false, std::string());
        }
    } else if (application.GetMediaChooser()) {
        application.GetMediaChooser()(kMovieType == fMediaType, answer);
    } else {
        // The queue is read when the answer is due, as a person would
        // choose after the picker showed.
        loop.Post([this, alive, &application] {
            std::string path;
            // The check comes before TakePickedFile so that a picker that is already gone does not
            // use up an entry of the queue meant for a later one.
            if (alive.lock()) {
                const bool picked = application.TakePickedFile(path);
                Answer(picked, path);
            }
        });
    }
}

// Answers that come after Dismiss are dropped here, since Dismiss clears fPresented.
void IPhonePickerController::Answer(bool picked, const std::string& path) {
    if (!fPresented) {
        return;
    }
    // The delegate may drop the picker: nothing here runs after it.
    if (picked) {
        // A local is enough: the delegate passes its address on, but the result delegate has run
        // by the time DidFinishPicking returns.
        const PickerMediaInfo info{path};
        fDelegate.DidFinishPicking(*this, info);
    } else {
        fDelegate.DidCancel(*this);
    }
}

void IPhonePickerController::Dismiss(const std::function<void()>& completion) {
    // Cleared before the completion runs, so the listener reached through it no longer finds this
    // picker presented.
    fPresented = false;
    if (completion) {
        completion();
    }
}

// ----------------------------------------------------------------------------
// IPhonePopoverController

void IPhonePopoverController::PresentFromRect(const Anchor& anchor, unsigned directions, MHost& host,
                                              const IPhonePickerController::Capture& capture) {
    fAnchor = anchor;
    fPermittedArrowDirections = directions;
    fPresented = true;
    fPicker.Present(host, capture);
}

// The flag is cleared first, so a second touch outside does nothing. The delegate takes this
// popover from the presenter and destroys it before returning, so no member may be used after the
// call.
void IPhonePopoverController::DismissFromOutside() {
    if (fPresented) {
        fPresented = false;
        fDelegate.popoverControllerDidDismissPopover();
    }
}

// ----------------------------------------------------------------------------
// IPhoneMediaPickerControllerDelegate

void IPhoneMediaPickerControllerDelegate::DidFinishPicking(IPhonePickerController&, const PickerMediaInfo& info) {
    Dismiss(true, &info);
}

void IPhoneMediaPickerControllerDelegate::DidCancel(IPhonePickerController&) {
    Dismiss(false, nullptr);
}

// Common end of a pick and of a cancel. For a cancel, the result delegate receives null for both
// picker and info.
void IPhoneMediaPickerControllerDelegate::Dismiss(bool picked, const PickerMediaInfo* info) {
    // The listener the result reaches may show the next picker, which sets
    // a new callback and needs a presenter without a picker.
    MImagePickerControllerDelegate* result = callback;
    // Holding both objects in a local keeps the raw picker pointer valid until this method
    // returns, while the presenter is already empty for a new Show.
    IPhoneMediaProvider::Dismissed dismissed = owner->TakePicker();
    IPhonePickerController* picker = dismissed.picker.get();
    // Captures plain pointers to the picker and to the caller's info, so it must run before this
    // method returns. Each branch below runs it exactly once.
    auto block = [result, picked, picker, info] {
        if (result) {
            result->imagePickerControllerDidFinishPickingMediaWithInfo(picked ? picker : nullptr,
                                                                       picked ? info : nullptr);
        }
    };
    // In a popover, both the popover and the picker are marked dismissed before the result goes
    // out. The picker gets no completion here because block is called separately; passing it as
    // well would report the result twice.
    if (usingPopoverController && dismissed.popover) {
        dismissed.popover->Dismiss();
        if (picker) {
            picker->Dismiss(nullptr);
        }
        block();
    } else if (picker) {
        picker->Dismiss(block);
    } else {
        block();
    }
    // The picker and the popover go here.
}

// The popover has already cleared its own flag, so just the picker is dismissed here. The result
// delegate hears of a cancel, and both objects are destroyed on return.
void IPhoneMediaPickerControllerDelegate::popoverControllerDidDismissPopover() {
    MImagePickerControllerDelegate* result = callback;
    IPhoneMediaProvider::Dismissed dismissed = owner->TakePicker();
    if (dismissed.picker) {
        dismissed.picker->Dismiss(nullptr);
    }
    if (result) {
        result->imagePickerControllerDidFinishPickingMediaWithInfo(nullptr, nullptr);
    }
}

// ----------------------------------------------------------------------------
// IPhoneMediaProvider

IPhoneMediaProvider::IPhoneMediaProvider(MHost& host, const MIPhoneNativePlatform& platform)
    : fHost(host), fPlatform(platform) {}

// The recording thread reads fStopRecording through this, so it has to finish before the members
// go; destroying a joinable std::thread would also terminate the program. Raising the flag first
// ends the recording loop at its next check instead of after the full clip length.
IPhoneMediaProvider::~IPhoneMediaProvider() {
    fStopRecording = true;
    if (fRecording.joinable()) {
        fRecording.join();
    }
}

// The device list is read afresh on each camera query, so the result follows cameras that come and
// go. Other sources skip the listing.
bool IPhoneMediaProvider::IsSourceAvailable(int source) const {
    return source != kCameraSource || !CaptureSession::ListDevices().empty();
}

// The delegate is created once and kept across pickers, with its callback set anew on each call.
// Picker and popover last until TakePicker moves them out.
void IPhoneMediaProvider::Show(int sourceType, IPhonePickerController::MediaType mediaType,
                               MImagePickerControllerDelegate* resultDelegate, lua_State* L, int optionsIndex,
                               int videoQuality, double maxDuration) {
    if (!fPickerDelegate) {
        fPickerDelegate = std::make_unique<IPhoneMediaPickerControllerDelegate>(*this);
    }
    fPickerDelegate->callback = resultDelegate;
    if (!fPicker) {
        fPicker = std::make_unique<IPhonePickerController>(*fPickerDelegate, sourceType, mediaType);
        if (maxDuration > 0) {
            fPicker->SetVideoMaximumDuration(maxDuration);
        }
        // A negative quality, as the image provider passes, leaves the picker at its default of 1.
        if (videoQuality >= 0) {
            fPicker->SetVideoQuality(videoQuality);
        }
    }
    const IPhonePickerController::Capture capture =
        [this](IPhonePickerController::MediaType type, const IPhonePickerController& picker,
               const std::function<void(bool, const std::string&)>& answer) {
            CaptureFromCamera(type, picker, answer);
        };
    // Idiom 1 is the pad. The camera is presented directly there too, without a popover.
    const bool inPopover = 1 == fPlatform.GetUserInterfaceIdiom() && kCameraSource != sourceType;
    if (!inPopover) {
        fPickerDelegate->usingPopoverController = false;
        fPicker->Present(fHost, capture);
        return;
    }
    if (!fPopover) {
        fPopover = std::make_unique<IPhonePopoverController>(*fPicker, *fPickerDelegate);
    }
    fPickerDelegate->usingPopoverController = true;
    // Without an options table the popover keeps the default anchor, a 1 by 1 rectangle at the
    // origin, and permits all arrow directions.
    IPhonePopoverController::Anchor anchor;
    unsigned directions = 15;
    if (L && lua_istable(L, optionsIndex)) {
        if (Runtime* runtime = LuaContext::GetRuntime(L)) {
            anchor = PopoverAnchor(L, optionsIndex, runtime->GetDisplay(), fHost.GetMainScreen().fScale);
        }
        // An absent field pushes nil, which PermittedArrowDirections turns into 15.
        lua_getfield(L, optionsIndex, "permittedArrowDirections");
        directions = PermittedArrowDirections(L, -1);
        lua_pop(L, 1);
    }
    fPopover->PresentFromRect(anchor, directions, fHost, capture);
}

// Moving the pointers out leaves both members null, which is what makes the next Show build a new
// picker and popover.
IPhoneMediaProvider::Dismissed IPhoneMediaProvider::TakePicker() {
    return Dismissed{std::move(fPicker), std::move(fPopover)};
}

// Tests the exact Lua type, so the string "5" is looked up as a name and gives 15, not the mask 5.
unsigned IPhoneMediaProvider::PermittedArrowDirections(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        return static_cast<unsigned>(lua_tointeger(L, index));
    }
    if (lua_type(L, index) == LUA_TSTRING) {
        const unsigned mask = ArrowDirectionOfName(lua_tostring(L, index));
        return mask ? mask : 15;
    }
    if (!lua_istable(L, index) || lua_objlen(L, index) == 0) {
        return 15;
    }
    // Non-string entries are skipped. For example {"up", "left"} gives 1 | 4 = 5, while an array
    // holding only unknown names gives 0, unlike a single unknown name, which gives 15.
    unsigned mask = 0;
    const int count = static_cast<int>(lua_objlen(L, index));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        if (lua_type(L, -1) == LUA_TSTRING) {
            mask |= ArrowDirectionOfName(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
    }
    return mask;
}

IPhonePopoverController::Anchor IPhoneMediaProvider::PopoverAnchor(lua_State* L, int index, const Display& display,
                                                                   float screenScale) {
    IPhonePopoverController::Anchor anchor;
    if (!lua_istable(L, index)) {
        return anchor;
    }
    lua_getfield(L, index, "origin");
    if (lua_istable(L, -1)) {
        const int origin = lua_gettop(L);
        int xMin = IntegerField(L, origin, "xMin", 0);
        int yMin = IntegerField(L, origin, "yMin", 0);
        int xMax = IntegerField(L, origin, "xMax", 1);
        int yMax = IntegerField(L, origin, "yMax", 1);
        // Converts each corner in place from content units to screen pixels. The size is taken
        // from the converted corners, so it is scaled along with the position.
        display.ContentToScreen(xMin, yMin);
        display.ContentToScreen(xMax, yMax);
        // A scale of zero or less is replaced by 1 to avoid dividing by it. With scale 2, corners
        // at pixels 100 and 300 give x = 50 and width = 100 points.
        const float scale = screenScale > 0.0f ? screenScale : 1.0f;
        anchor.x = xMin / scale;
        anchor.y = yMin / scale;
        anchor.width = (xMax - xMin) / scale;
        anchor.height = (yMax - yMin) / scale;
    }
    lua_pop(L, 1);
    return anchor;
}

// Stills are taken on the calling thread, which waits for the camera; clips go to fRecording and
// are answered later from that thread. Either way, answer is called once.
void IPhoneMediaProvider::CaptureFromCamera(IPhonePickerController::MediaType type,
                                            const IPhonePickerController& picker,
                                            const std::function<void(bool, const std::string&)>& answer) {
    const std::vector<CaptureDevice> devices = CaptureSession::ListDevices();
    const int chosen = CaptureSession::SelectDevice(devices, CaptureDevice::kBack);
    char name[64];
    // The process id and the picker's address keep the files of pickers that exist at the same
    // time apart.
    std::snprintf(name, sizeof(name), "/capture-%d-%p.%s", static_cast<int>(::getpid()),
                  static_cast<const void*>(&picker), IPhonePickerController::kImageType == type ? "png" : "mp4");
    const std::string path = fPlatform.GetDirectories().fTemporary + name;
    // A negative index means no device could be chosen, which is answered as a cancel.
    if (chosen < 0) {
        answer(false, std::string());
        return;
    }
    if (IPhonePickerController::kImageType == type) {
        CaptureSession session;
        LinuxUprightImage image;
        // A camera's first frames may be dark while it adjusts; a few go.
        bool captured = session.Start(devices[chosen], 640, 480);
        // Each wait overwrites the same buffer, so five frames are discarded and the sixth is
        // kept. A failed wait ends the loop and makes the whole capture a cancel.
        for (int i = 0; captured && i < 6; ++i) {
            captured = session.WaitFrame(image.rgba, 2000);
        }
        // Read from the session, not assumed to be 640 by 480, because the dimensions must match
        // the frame data handed to the PNG writer.
        image.width = session.Width();
        image.height = session.Height();
        std::string error;
        captured = captured && Vun_LinuxWritePNG(image, path.c_str(), error);
        if (!error.empty()) {
            Vun_LogPrintf("ERROR: camera: %s\n", error.c_str());
        }
        answer(captured, path);
        return;
    }
    // Assigning to a joinable std::thread terminates the program, so an earlier recording is
    // waited for. fStopRecording is reset only after that, when no thread reads it any more.
    if (fRecording.joinable()) {
        fRecording.join();
    }
    // The picker's quality (0 high, 1 medium, 2 low) sizes the clip.
    static const unsigned kSizes[3][2] = {{1280, 720}, {640, 480}, {320, 240}};
    // The clamp keeps the table index valid: a quality of 5 is treated as 2 and gives 320 by 240.
    const unsigned* size = kSizes[std::clamp(picker.GetVideoQuality(), 0, 2)];
    const double seconds = picker.GetVideoMaximumDuration() > 0 ? picker.GetVideoMaximumDuration() : kRecordingSeconds;
    const CaptureDevice device = devices[chosen];
    fStopRecording = false;
    // The picker and the device list may be gone while the thread runs, so everything it needs
    // from them is copied beforehand. The size pointer stays valid because it points into a static
    // table.
    fRecording = std::thread([this, device, size, seconds, path, answer] {
        // Nothing thrown may leave the thread: a recording that throws is
        // answered as not taken.
        bool recorded = false;
        try {
            CaptureSession session;
            VideoFileWriter writer;
            std::string error;
            // The writer opens only if the session started, and takes the session's actual
            // dimensions, which may differ from the requested ones.
            recorded = session.Start(device, size[0], size[1]) &&
                       writer.Open(path, static_cast<int>(session.Width()), static_cast<int>(session.Height()), 30,
                                   &error);
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::uint8_t> frame;
            // Frames are stamped with the time measured at the end of the previous round, so one
            // that arrives in the first round is stamped 0.0. A wait that brings no frame just
            // goes round again until the time is up, while a failed AddFrame ends the clip.
            for (double elapsed = 0.0; recorded && !fStopRecording && elapsed < seconds;) {
                if (session.WaitFrame(frame, 1000)) {
                    recorded = writer.AddFrame(frame, elapsed);
                }
                elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            recorded = recorded && writer.Finish();
            if (!error.empty()) {
                Vun_LogPrintf("ERROR: camera: %s\n", error.c_str());
            }
        } catch (const std::exception& error) {
            Vun_LogPrintf("ERROR: camera: %s\n", error.what());
            recorded = false;
        }
        try {
            // A recording cut short by the destructor is answered as not taken, even if its file
            // was finished.
            answer(recorded && !fStopRecording, path);
        } catch (...) {
            Vun_LogPrintf("ERROR: camera: the recording's answer was lost\n");
        }
    });
}

// ----------------------------------------------------------------------------
// IPhoneImagePickerControllerDelegate and IPhoneVideoPickerControllerDelegate

void IPhoneImagePickerControllerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(
    IPhonePickerController*, const PickerMediaInfo* info) {
    PlatformBitmap* bitmap = nullptr;
    if (info) {
        bitmap = callback->GetPlatform().CreateBitmap(info->fMediaPath.c_str(), false);
        // A bitmap without width or height is taken as a file that did not decode. It is deleted
        // here and reported as null, so the provider treats it like a cancel.
        if (bitmap && (bitmap->Width() == 0 || bitmap->Height() == 0)) {
            Vun_LogPrintf("ERROR: photo picker: '%s' is not an image\n", info->fMediaPath.c_str());
            delete bitmap;
            bitmap = nullptr;
        }
    }
    // Ownership of the bitmap passes to the provider.
    callback->DidPick(bitmap);
}

void IPhoneVideoPickerControllerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(
    IPhonePickerController*, const PickerMediaInfo* info) {
    struct stat status;
    char absolute[PATH_MAX];
    // The tests run in order, so absolute is filled only for an existing regular file. Symbolic
    // links are resolved by realpath, and the resulting path is the one put in the URL.
    if (!info || 0 != ::stat(info->fMediaPath.c_str(), &status) || !S_ISREG(status.st_mode) ||
        !::realpath(info->fMediaPath.c_str(), absolute)) {
        // A cancel comes without info and is not logged; an unusable pick is.
        if (info) {
            Vun_LogPrintf("ERROR: video picker: '%s' is not a file\n", info->fMediaPath.c_str());
        }
        callback->DidPick(nullptr, 0, 0);
        return;
    }
    fUrls.push_back(std::string("file://") + absolute);
    // The length in whole seconds; a file that is no video has none.
    callback->DidPick(fUrls.back().c_str(), VideoDecoder::ProbeDurationSeconds(absolute),
                      static_cast<int64_t>(status.st_size));
}

// ----------------------------------------------------------------------------
// IPhoneImagePickerProvider

IPhoneImagePickerProvider::IPhoneImagePickerProvider(const LuaStateHandle& handle, MHost& host,
                                                     const MIPhoneNativePlatform& platform)
    : PlatformImageProvider(handle), fPresenter(host, platform), fResultDelegate(*this), fPlatform(platform) {}

bool IPhoneImagePickerProvider::IsSourceAvailable(int source) const { return fPresenter.IsSourceAvailable(source); }

// Nothing on this system refuses an available source.
bool IPhoneImagePickerProvider::HasAccessToSource(int source) const { return IsSourceAvailable(source); }

void IPhoneImagePickerProvider::Show(int source, const char* destinationPath, lua_State* L) {
    // A separate flag tells a null path from an empty one: an empty path still counts as a
    // destination.
    fHasDestinationPath = destinationPath != nullptr;
    fDestinationPath = destinationPath ? destinationPath : "";
    if (!IsSourceAvailable(source)) {
        // With no picker to show, the session is ended here directly, without going through
        // DidPick.
        EndSession();
        return;
    }
    // The options are the first Lua argument if that is a table, otherwise the second is tried.
    // The presenter checks again that it really is a table.
    const int optionsIndex = L && lua_istable(L, 1) ? 1 : 2;
    fPresenter.Show(source, IPhonePickerController::kImageType, &fResultDelegate, L, optionsIndex, -1, 0.0);
}

void IPhoneImagePickerProvider::DidPick(PlatformBitmap* bitmap) {
    if (bitmap && fHasDestinationPath) {
        WriteAtomically(fPlatform.GetPlatform(), *bitmap, fDestinationPath);
        // The pixels are no longer needed once written, and the event carries a SavedImage in
        // place of the bitmap.
        delete bitmap;
        fHasDestinationPath = false;
        fDestinationPath.clear();
        MediaCompletionData saved(nullptr, new SavedImage());
        DispatchCompletion(&MediaCompletionData::PushFields, &saved);
        return;
    }
    // Reset before the event is dispatched, because its listener may call Show again and set a new
    // destination that must not be wiped afterwards. The branch above keeps the same order.
    fHasDestinationPath = false;
    fDestinationPath.clear();
    MediaCompletionData result(bitmap, nullptr);
    DispatchCompletion(&MediaCompletionData::PushFields, &result);
}

bool IPhoneImagePickerProvider::WriteAtomically(const MPlatform& platform, PlatformBitmap& bitmap,
                                                const std::string& path) {
    const std::string extension = LowercaseExtension(path);
    // Compares the last three letters of the extension, so "apng" passes as well, whereas the JPEG
    // names must match exactly. The length check comes first because size() - 3 would wrap around
    // for a shorter extension.
    const bool png = extension.size() >= 3 && extension.compare(extension.size() - 3, 3, "png") == 0;
    const bool jpeg = extension == "jpg" || extension == "jpeg";
    if (!png && !jpeg) {
        return true;
    }
    // The writer chooses the format by the name's ending, and writes beside
    // the name before it renames the file over it.
    return Vun_LinuxWriteBitmap(bitmap, platform.GetAllocator(), path.c_str(), 1.0f);
}

// ----------------------------------------------------------------------------
// IPhoneVideoPickerProvider

IPhoneVideoPickerProvider::IPhoneVideoPickerProvider(const LuaStateHandle& handle, MHost& host,
                                                     const MIPhoneNativePlatform& platform)
    : PlatformVideoProvider(handle), fPresenter(host, platform), fResultDelegate(*this) {}

bool IPhoneVideoPickerProvider::IsSourceAvailable(int source) const { return fPresenter.IsSourceAvailable(source); }

void IPhoneVideoPickerProvider::Show(int source, lua_State* L, int maxDuration, int quality) {
    if (!IsSourceAvailable(source)) {
        EndSession();
        return;
    }
    // The engine's high, medium and low are the picker's 0, 1 and 2.
    const int pickerQuality = 2 == quality ? 0 : (1 == quality ? 1 : 2);
    // The engine's quality 2 has become 0 here, 1 stays 1, and any other value has become 2. A
    // maxDuration of zero or less sets no limit on the picker.
    fPresenter.Show(source, IPhonePickerController::kMovieType, &fResultDelegate, L, 1, pickerQuality, maxDuration);
}

void IPhoneVideoPickerProvider::DidPick(const char* url, int64_t duration, int64_t fileSize) {
    if (!url) {
        // A default-constructed result stands for a cancel, and also for a pick that was not a
        // usable file.
        VideoCompletionData none;
        DispatchCompletion(&VideoCompletionData::PushFields, &none);
        return;
    }
    // The event holds the duration in 32 bits, so it is capped before the cast: 3000000000 becomes
    // 2147483647 instead of turning negative. The file size stays 64 bits wide.
    VideoCompletionData result(url, static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX)), fileSize);
    DispatchCompletion(&VideoCompletionData::PushFields, &result);
}

} // namespace Vun
