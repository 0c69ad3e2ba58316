/*
 * Finds the pictures or videos in a folder of the user's and lets one be picked on a panel.
 * NewPanel is the main path: ListFiles gives sorted paths, each becomes a row (an image also gets
 * a Thumbnail), and the row and done functions share one string that carries the pick from the
 * touch to the answer. UserFolder works apart from that and supplies the folder a caller may pass
 * in. Nothing is kept between calls, so each new panel reads the disk again on the calling thread.
 */
#include "Vun_HostMediaChooser.h"

#include "Vun_File.h"
#include "Vun_LinuxImageDecoder.h"

#include <cairo.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace Vun {

namespace {

// The folders file of the user's desktop: a few lines.
constexpr size_t kUserDirsFileLimit = 64 * 1024;

// Empty when HOME is unset, so a path built on it then starts at the root, as in "/.config".
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// A value of user-dirs.dirs: "$HOME/..." or an absolute path, quoted.
std::string ExpandUserDir(std::string value) {
    // Quotes come off only as a pair; a lone quote stays and then fails the check for an absolute
    // path.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    // With HOME as /home/u, "$HOME/Photos" becomes /home/u/Photos.
    if (value.compare(0, 5, "$HOME") == 0) {
        return HomeFolder() + value.substr(5);
    }
    // A relative path counts as not set, which lets UserFolder go on to its next source.
    return value.empty() || value[0] != '/' ? std::string() : value;
}

// Gives the part after the last dot in lower case: "A.B.JPG" gives "jpg", and a name without a dot
// gives "".
std::string LowercaseExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Judges by the extension alone. A file with a wrong extension is still listed, and its Thumbnail
// is null if the content does not decode.
bool IsMediaName(const std::string& name, bool videos) {
    static const char* const kImages[] = {"png", "jpg", "jpeg", "gif", "bmp", "tif",
                                          "tiff", "webp", "heic", "heif", "avif"};
    static const char* const kVideos[] = {"mp4", "m4v", "mov", "webm", "mkv", "avi", "ogv", "mpg", "mpeg"};
    const std::string extension = LowercaseExtension(name);
    auto matches = [&extension](const char* known) { return extension == known; };
    return videos ? std::any_of(std::begin(kVideos), std::end(kVideos), matches)
                  : std::any_of(std::begin(kImages), std::end(kImages), matches);
}

} // namespace

std::string HostMediaChooser::UserFolder(bool videos) {
    const std::string key = videos ? "XDG_VIDEOS_DIR" : "XDG_PICTURES_DIR";
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored as if it were unset.
    const std::string config = configHome && configHome[0] == '/' ? configHome : HomeFolder() + "/.config";
    // A small text file of the user's; anything else reads as none.
    std::string text;
    Vun_ReadRegularFile((config + "/user-dirs.dirs").c_str(), kUserDirsFileLimit, text, nullptr);
    std::istringstream dirs(text);
    std::string line;
    std::string folder;
    while (std::getline(dirs, line)) {
        const size_t start = line.find_first_not_of(" \t");
        // The key must stand first on the line, after blanks at most, with "=" right behind it, so
        // a longer name that merely begins with the key is passed over.
        if (start == std::string::npos || line[start] == '#' || line.compare(start, key.size(), key) != 0 ||
            line.size() <= start + key.size() || line[start + key.size()] != '=') {
            continue;
        }
        // There is no break, so the last matching line wins. If that one expands to nothing, the
        // environment is asked next.
        folder = ExpandUserDir(line.substr(start + key.size() + 1));
    }
    if (folder.empty()) {
        const char* set = std::getenv(key.c_str());
        folder = set ? ExpandUserDir(set) : std::string();
    }
    return folder.empty() ? HomeFolder() + (videos ? "/Videos" : "/Pictures") : folder;
}

// A folder that cannot be opened gives an empty list, the same as one without matching files.
std::vector<std::string> HostMediaChooser::ListFiles(const std::string& folder, bool videos) {
    std::vector<std::string> files;
    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        return files;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat info;
        const std::string path = folder + "/" + name;
        // stat follows symbolic links, so a link to a regular file is listed and a broken link is
        // not. The cheap name checks come first and spare the stat for other files.
        if (name[0] != '.' && IsMediaName(name, videos) && 0 == stat(path.c_str(), &info) && S_ISREG(info.st_mode)) {
            files.push_back(path);
        }
    }
    closedir(directory);
    // readdir gives no useful order. This one is by bytes, so capitals come before small letters.
    std::sort(files.begin(), files.end());
    return files;
}

std::shared_ptr<cairo_surface_t> HostMediaChooser::Thumbnail(const std::string& path, int side) {
    std::vector<uint8_t> data;
    LinuxDecodedImage image;
    // Checks the read, the decoding and the size in turn; a zero width or height would break the
    // divisions below.
    if (!Vun_ReadRegularFile(path.c_str(), kVunImageFileLimit, data, nullptr) || data.empty() || !Vun_LinuxDecodeImage(data.data(), data.size(), image) || image.width == 0 ||
        image.height == 0) {
        return nullptr;
    }
    // The longer side decides and 1.0 is the cap, so small images are not enlarged. An 800x400
    // image with side 100 has fit 0.125 and becomes 100x50.
    const double fit = std::min(1.0, static_cast<double>(side) / std::max(image.width, image.height));
    // At least one pixel each way: a 1600x4 strip with side 100 would otherwise get the height 0.
    const int width = std::max(1, static_cast<int>(image.width * fit));
    const int height = std::max(1, static_cast<int>(image.height * fit));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports failure through the status of the surface it returns, not by a null pointer,
    // and that surface still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * stride);
        // Takes the nearest source row without blending: at fit 0.125, row 10 reads source row 80.
        // The min keeps rounding from going past the last row.
        const uint32_t sourceY = std::min<uint32_t>(image.height - 1, static_cast<uint32_t>(y / fit));
        for (int x = 0; x < width; ++x) {
            const uint32_t sourceX = std::min<uint32_t>(image.width - 1, static_cast<uint32_t>(x / fit));
            const uint8_t* p = image.pixels + (static_cast<size_t>(sourceY) * image.width + sourceX) * 4;
            // Cairo keeps premultiplied native-endian ARGB.
            const uint32_t a = p[3];
            // Source bytes are red, green, blue, alpha. Red 200 at alpha 128 is stored as 200 *
            // 128 / 255 = 100.
            row[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
        }
    }
    // Cairo has to be told that the pixels were written behind its back.
    cairo_surface_mark_dirty(surface);
    return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

std::shared_ptr<HostServicePanel> HostMediaChooser::NewPanel(float width, float height, bool videos,
                                                             const std::string& folder,
                                                             HostApplication::PickAnswer answer) {
    // files, rows and pictures run in step: the same index means the same file in all three.
    const std::vector<std::string> files = ListFiles(folder, videos);
    std::vector<HostServicePanel::Row> rows;
    std::vector<std::shared_ptr<cairo_surface_t>> pictures;
    for (const std::string& path : files) {
        rows.push_back({path.substr(path.find_last_of('/') + 1), ""});
        // Twice the line's height, for a sharp picture on a dense screen.
        pictures.push_back(videos ? nullptr : Thumbnail(path, static_cast<int>(HostServicePanel::kPictureRowHeight * 2)));
    }
    if (rows.empty()) {
        // This row has no entry in files, so the bounds check in the row function makes a touch on
        // it do nothing.
        rows.push_back({std::string(videos ? "No videos in " : "No photos in ") + folder, ""});
    }
    auto panel = std::make_shared<HostServicePanel>(width, height, videos ? "Choose a Video" : "Choose a Photo",
                                                    std::move(rows));
    panel->SetRowPictures(std::move(pictures));
    panel->SetButtonTitle("Cancel");
    // What was touched, if anything, is answered once the panel closed.
    auto picked = std::make_shared<std::string>();
    // A plain pointer, because the panel keeps the function: a shared one in it would make the
    // panel own itself and never be freed.
    HostServicePanel* self = panel.get();
    panel->SetRowFunction([files, picked, self](size_t row, bool) {
        if (row < files.size()) {
            *picked = files[row];
            self->Dismiss();
        }
    });
    // An empty string means no row was touched, so a cancel is answered as (false, "").
    panel->SetDoneFunction([picked, answer = std::move(answer)] {
        answer(!picked->empty(), *picked);
    });
    return panel;
}

} // namespace Vun
