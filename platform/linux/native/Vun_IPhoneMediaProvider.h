// The photo and video pickers. A provider shows a picker through the shared
// presenter (IPhoneMediaProvider): the picker controller asks the host to
// choose, and its delegate dismisses it and hands the result to the
// provider's result delegate, which ends the modal session with a
// "completion" event.
//
// Where the choice comes from: the camera source captures from a V4L2 camera
// (available only when one exists and the host enables cameras); the other
// sources show a windowed host's chooser over the user's Pictures or Videos
// folder, or, on a headless host, take the host application's queue of
// picked files (an empty queue is a cancelled picker). The answer always
// arrives on the host's main queue after Show returned.
#pragma once

#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_PlatformNotifier.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct lua_State;

namespace Vun {

class Display;
class IPhoneImagePickerProvider;
class IPhoneMediaProvider;
class IPhonePickerController;
class IPhoneVideoPickerProvider;
class MPlatform;
class MHost;
class PlatformBitmap;

// What a picker answers for a pick: the picked (unedited) image or the
// movie, as a file.
struct PickerMediaInfo {
    std::string fMediaPath;
};

// Told of a picker's outcome.
class MImagePickerControllerDelegate {
public:
    virtual ~MImagePickerControllerDelegate() = default;
    // A pick, or picker and info both null for a cancel.
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(IPhonePickerController* picker,
                                                                   const PickerMediaInfo* info) = 0;
};

// The presenter's delegate of every picker and popover: it dismisses the
// picker, then hands the outcome to the provider's result delegate
// (callback), then drops the picker and the popover.
class IPhoneMediaPickerControllerDelegate {
public:
    explicit IPhoneMediaPickerControllerDelegate(IPhoneMediaProvider& owner) : owner(&owner) {}

    void DidFinishPicking(IPhonePickerController& picker, const PickerMediaInfo& info);
    void DidCancel(IPhonePickerController& picker);
    // The popover closed by a touch outside it: a cancel without dismissal.
    void popoverControllerDidDismissPopover();

    MImagePickerControllerDelegate* callback = nullptr;
    bool usingPopoverController = false;
    IPhoneMediaProvider* owner;  // not owned

private:
    void Dismiss(bool picked, const PickerMediaInfo* info);
};

// The picker: what it picks (source, media type, video limits) and its
// presentation. Presented, it asks the camera or the host for the choice,
// whose answer reaches its delegate on the main queue unless the picker is
// gone by then.
class IPhonePickerController {
public:
    enum MediaType { kImageType, kMovieType };
    // How the camera source answers: captures into a file and answers its
    // path once (from any thread), or a cancel.
    using Capture = std::function<void(MediaType type, const IPhonePickerController& picker,
                                       const std::function<void(bool captured, const std::string& path)>& answer)>;

    IPhonePickerController(IPhoneMediaPickerControllerDelegate& delegate, int sourceType, MediaType mediaType);

    IPhoneMediaPickerControllerDelegate& GetDelegate() const { return fDelegate; }
    int GetSourceType() const { return fSourceType; }
    MediaType GetMediaType() const { return fMediaType; }
    // Seconds; 0: no limit.
    double GetVideoMaximumDuration() const { return fVideoMaximumDuration; }
    void SetVideoMaximumDuration(double seconds) { fVideoMaximumDuration = seconds; }
    // 0 high, 1 medium, 2 low.
    int GetVideoQuality() const { return fVideoQuality; }
    void SetVideoQuality(int quality) { fVideoQuality = quality; }
    // The status bar stays hidden while a picker shows, and no child view
    // controller decides otherwise.
    bool prefersStatusBarHidden() const { return true; }
    const void* childViewControllerForStatusBarHidden() const { return nullptr; }

    void Present(MHost& host, const Capture& capture);
    bool IsPresented() const { return fPresented; }
    // Takes the picker off the screen, then runs the completion.
    void Dismiss(const std::function<void()>& completion);

private:
    void Answer(bool picked, const std::string& path);

    IPhoneMediaPickerControllerDelegate& fDelegate;
    int fSourceType;
    MediaType fMediaType;
    double fVideoMaximumDuration = 0.0;
    int fVideoQuality = 1;
    bool fPresented = false;
    // Tells a pending answer whether the picker still lives.
    std::shared_ptr<int> fAlive = std::make_shared<int>(0);
};

// The popover a pad shows a picker in for the sources other than the camera:
// anchored at a rectangle of the root view, in points, with the arrow
// directions it may point in (1 up, 2 down, 4 left, 8 right).
class IPhonePopoverController {
public:
    struct Anchor {
        float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;
    };

    IPhonePopoverController(IPhonePickerController& picker, IPhoneMediaPickerControllerDelegate& delegate)
        : fPicker(picker), fDelegate(delegate) {}

    IPhonePickerController& GetPicker() const { return fPicker; }
    void PresentFromRect(const Anchor& anchor, unsigned directions, MHost& host,
                         const IPhonePickerController::Capture& capture);
    const Anchor& GetAnchor() const { return fAnchor; }
    unsigned permittedArrowDirections() const { return fPermittedArrowDirections; }
    bool IsPresented() const { return fPresented; }
    void Dismiss() { fPresented = false; }
    // A touch outside the popover: it closes and its delegate hears of it.
    void DismissFromOutside();

private:
    IPhonePickerController& fPicker;
    IPhoneMediaPickerControllerDelegate& fDelegate;
    Anchor fAnchor;
    unsigned fPermittedArrowDirections = 15;
    bool fPresented = false;
};

// The presenter the pickers share.
class IPhoneMediaProvider {
public:
    IPhoneMediaProvider(MHost& host, const MIPhoneNativePlatform& platform);
    ~IPhoneMediaProvider();

    // Whether a source can be picked from: the camera only when a camera
    // exists, the photo library and the saved photos album always.
    bool IsSourceAvailable(int source) const;
    // Shows a picker for the media type with the result delegate. On a pad,
    // for a source other than the camera, in a popover placed by the Lua
    // table at optionsIndex. videoQuality < 0: none; maxDuration applies
    // when above 0.
    void Show(int sourceType, IPhonePickerController::MediaType mediaType, MImagePickerControllerDelegate* resultDelegate,
              lua_State* L, int optionsIndex, int videoQuality, double maxDuration);

    IPhonePickerController* GetPicker() const { return fPicker.get(); }
    IPhonePopoverController* GetPopover() const { return fPopover.get(); }
    IPhoneMediaPickerControllerDelegate* GetPickerDelegate() const { return fPickerDelegate.get(); }
    // A dismissed picker and its popover, taken from the presenter so that
    // a picker shown from the result's listener is a new one; they go when
    // the caller drops them.
    struct Dismissed {
        std::unique_ptr<IPhonePickerController> picker;
        std::unique_ptr<IPhonePopoverController> popover;
    };
    Dismissed TakePicker();

    // The popover's arrow directions from the Lua value at index: a number
    // is the mask; a name gives "any" 15, "up" 1, "down" 2, "left" 4,
    // "right" 8, anything else 15; an array ORs its names ("any" all of
    // them, unknown names nothing); an empty array or any other value 15.
    static unsigned PermittedArrowDirections(lua_State* L, int index);
    // The popover's anchor from the "origin" of the options table at index
    // (integer xMin, yMin, xMax, yMax; defaults 0, 0, 1, 1) in content
    // units: both corners to screen pixels, then to points by the screen's
    // scale. (0, 0, 1, 1) without an origin.
    static IPhonePopoverController::Anchor PopoverAnchor(lua_State* L, int index, const Display& display,
                                                         float screenScale);

private:
    // The camera's answer: a frame (a PNG) at once, or a clip (an MP4) of
    // the picker's maximum duration (kRecordingSeconds without one),
    // recorded on a thread of its own; in the temporary folder.
    void CaptureFromCamera(IPhonePickerController::MediaType type, const IPhonePickerController& picker,
                           const std::function<void(bool, const std::string&)>& answer);
    static constexpr double kRecordingSeconds = 10.0;

    MHost& fHost;
    const MIPhoneNativePlatform& fPlatform;
    std::unique_ptr<IPhoneMediaPickerControllerDelegate> fPickerDelegate;
    std::unique_ptr<IPhonePickerController> fPicker;
    std::unique_ptr<IPhonePopoverController> fPopover;
    std::thread fRecording;
    std::atomic<bool> fStopRecording{false};
};

// The image provider's result delegate: takes the picked image as a bitmap.
class IPhoneImagePickerControllerDelegate : public MImagePickerControllerDelegate {
public:
    explicit IPhoneImagePickerControllerDelegate(IPhoneImagePickerProvider& provider) : callback(&provider) {}
    void imagePickerControllerDidFinishPickingMediaWithInfo(IPhonePickerController* picker,
                                                           const PickerMediaInfo* info) override;

    IPhoneImagePickerProvider* callback;
};

// The video provider's result delegate: takes the movie's URL, keeping every
// picked URL (urls), its file's size and its duration.
class IPhoneVideoPickerControllerDelegate : public MImagePickerControllerDelegate {
public:
    explicit IPhoneVideoPickerControllerDelegate(IPhoneVideoPickerProvider& provider) : callback(&provider) {}
    void imagePickerControllerDidFinishPickingMediaWithInfo(IPhonePickerController* picker,
                                                           const PickerMediaInfo* info) override;
    const std::vector<std::string>& urls() const { return fUrls; }

    IPhoneVideoPickerProvider* callback;

private:
    std::vector<std::string> fUrls;
};

class IPhoneImagePickerProvider : public PlatformImageProvider {
public:
    IPhoneImagePickerProvider(const LuaStateHandle& handle, MHost& host, const MIPhoneNativePlatform& platform);

    bool IsSourceAvailable(int source) const override;
    bool HasAccessToSource(int source) const override;
    // With a destination path the picked image is written there (PNG for a
    // path ending in "png", JPEG at full quality for "jpg" or "jpeg", in any
    // case; nothing for other names) and the event has no target; without
    // one the target is a new image object of the picked image.
    void Show(int source, const char* destinationPath, lua_State* L) override;
    // The result delegate's answer: the picked image (owned from here), or
    // null for a cancel.
    void DidPick(PlatformBitmap* bitmap);
    const MPlatform& GetPlatform() const { return fPlatform.GetPlatform(); }
    IPhoneMediaProvider& GetPresenter() { return fPresenter; }

    // Writes the bitmap to path through a temporary file beside it, so the
    // path holds the whole image or what it held before. False (logged)
    // when it cannot; true without writing for an unknown extension.
    static bool WriteAtomically(const MPlatform& platform, PlatformBitmap& bitmap, const std::string& path);

private:
    IPhoneMediaProvider fPresenter;
    IPhoneImagePickerControllerDelegate fResultDelegate;
    const MIPhoneNativePlatform& fPlatform;
    std::string fDestinationPath;
    bool fHasDestinationPath = false;
};

class IPhoneVideoPickerProvider : public PlatformVideoProvider {
public:
    IPhoneVideoPickerProvider(const LuaStateHandle& handle, MHost& host, const MIPhoneNativePlatform& platform);

    bool IsSourceAvailable(int source) const override;
    // The event gives the picked file's "file://" URL, its size and its
    // length in whole seconds.
    void Show(int source, lua_State* L, int maxDuration, int quality) override;
    // The result delegate's answer: a null url for a cancel.
    void DidPick(const char* url, int64_t duration, int64_t fileSize);
    IPhoneMediaProvider& GetPresenter() { return fPresenter; }
    const IPhoneVideoPickerControllerDelegate& GetResultDelegate() const { return fResultDelegate; }

private:
    IPhoneMediaProvider fPresenter;
    IPhoneVideoPickerControllerDelegate fResultDelegate;
};

} // namespace Vun
