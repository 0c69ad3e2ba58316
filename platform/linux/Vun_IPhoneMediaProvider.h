// The photo and video pickers. The user's choice comes from the host
// application's queue of picked files (HostApplication::TakePickedFile): a
// headless run is given it up front, and an empty queue is a cancelled
// picker. The answer arrives on the host's main queue after Show returns, as
// a "completion" event that ends the modal session.
//
// Sources: the photo library and the saved photos album are always
// available; the camera is not (still capture from a camera is not built).
#pragma once

#include "Vun_PlatformNotifier.h"

#include <functional>
#include <memory>
#include <string>

namespace Vun {

class MHost;
class MPlatform;
class PlatformBitmap;

// What the pickers share: the host whose queue answers, and a token that
// tells a pending answer whether its provider still lives.
class IPhoneMediaProvider {
public:
    explicit IPhoneMediaProvider(MHost& host) : fHost(host), fAlive(std::make_shared<int>(0)) {}

    bool IsSourceAvailable(int source) const;
    // Runs answer on the host's main queue unless the provider is gone.
    void Show(std::function<void()> answer) const;
    // The next picked file; false when the user cancelled.
    bool TakePickedFile(std::string& path) const;

private:
    MHost& fHost;
    std::shared_ptr<int> fAlive;
};

class IPhoneImagePickerProvider : public PlatformImageProvider {
public:
    IPhoneImagePickerProvider(const LuaStateHandle& handle, MHost& host, const MPlatform& platform);

    bool IsSourceAvailable(int source) const override;
    bool HasAccessToSource(int source) const override;
    // With a destination path the picked image is written there (PNG for a
    // path ending in "png", JPEG at full quality for "jpg" or "jpeg", in any
    // case; nothing for other names) and the event has no target; without
    // one the target is a new image object of the picked image.
    void Show(int source, const char* destinationPath, lua_State* L) override;

    // Writes the bitmap to path through a temporary file beside it, so the
    // path holds the whole image or what it held before. False (logged)
    // when it cannot; true without writing for an unknown extension.
    static bool WriteAtomically(const MPlatform& platform, PlatformBitmap& bitmap, const std::string& path);

private:
    void Answer();

    IPhoneMediaProvider fPresenter;
    const MPlatform& fPlatform;
    std::string fDestinationPath;
    bool fHasDestinationPath = false;
};

class IPhoneVideoPickerProvider : public PlatformVideoProvider {
public:
    IPhoneVideoPickerProvider(const LuaStateHandle& handle, MHost& host);

    bool IsSourceAvailable(int source) const override;
    // The event gives the picked file's "file://" URL and its size; the
    // duration is not known (no decoder).
    void Show(int source, lua_State* L, int maxTime, int quality) override;

private:
    void Answer();

    IPhoneMediaProvider fPresenter;
};

} // namespace Vun
