// Saving bitmaps: to a file (display.save) and to the photo album
// (captures with saveToPhotoLibrary).
#include "Vun_IPhonePlatform.h"

#include "Vun_AppleImageFileBitmap.h"
#include "Vun_File.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_Log.h"
#include "Vun_PlatformBitmap.h"

#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace Vun {

bool IPhoneViewPlatform::SaveBitmap(PlatformBitmap* bitmap, const char* filePath, float jpegQuality) const {
    if (!bitmap) {
        return false;
    }
    // The writer takes a reference, so null has to be turned away before this call.
    return Vun_LinuxWriteBitmap(*bitmap, GetAllocator(), filePath, jpegQuality);
}

// The folder is found by cutting the last component off the Documents path: "/home/u/Documents"
// gives "/home/u/Saved Photos", and a path without a slash gives "./Saved Photos".
std::string IPhoneViewPlatform::GetSavedPhotosDirectory() const {
    std::string root = GetDirectories().fDocuments;
    const size_t slash = root.find_last_of('/');
    root = (slash == std::string::npos) ? std::string(".") : root.substr(0, slash);
    return root + "/Saved Photos";
}

bool IPhoneViewPlatform::AddBitmapToPhotoLibrary(PlatformBitmap* bitmap) const {
    if (!bitmap) {
        return false;
    }
    const std::string album = GetSavedPhotosDirectory();
    if (!Vun_MakeDirectories(album.c_str())) {
        Vun_LogPrintf("ERROR: Cannot create the photo album folder %s\n", album.c_str());
        return false;
    }
    // Each call probes from 1 upwards and takes the first free number, so a gap left by a deleted
    // photo is filled first. The number is padded to four digits but may grow to five: 7 gives
    // "Photo 0007.png", 12345 gives "Photo 12345.png".
    for (int n = 1; n < 100000; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "/Photo %04d.png", n);
        const std::string path = album + name;
        struct stat info;
        if (0 != ::stat(path.c_str(), &info)) {
            return Vun_LinuxWriteBitmap(*bitmap, GetAllocator(), path.c_str(), 1.0f);
        }
    }
    Vun_LogPrintf("ERROR: The photo album folder %s is full\n", album.c_str());
    return false;
}

void IPhoneViewPlatform::SaveImageToPhotoLibrary(const char* filePath) const {
    if (!filePath) {
        return;
    }
    // A photo keeps its own size: no texture limit applies to the album.
    LinuxBitmapLimits limits;
    limits.maxTextureSize = INT32_MAX;
    AppleImageFileBitmap bitmap(filePath, false, limits);
    bitmap.SetProperty(PlatformBitmap::kIsFullResolution, true);
    // A file that yields no image leaves the album untouched, and the caller isn't told.
    if (bitmap.HasImage()) {
        AddBitmapToPhotoLibrary(&bitmap);
    }
}

} // namespace Vun
