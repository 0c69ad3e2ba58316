// The desktop's photo and video chooser: the images (or videos) of the user's
// Pictures (or Videos) folder, as xdg-user-dir names it, listed on a host
// panel with their pictures and names, and a Cancel button.
//
//   auto panel = HostMediaChooser::NewPanel(width, height, false,
//                                           HostMediaChooser::UserFolder(false), answer);
//   view.AddSubview(panel.get());   // answer(true, path) or answer(false, "")
#pragma once

#include "Vun_HostApplication.h"
#include "Vun_HostServicePanel.h"

#include <memory>
#include <string>
#include <vector>

namespace Vun {

class HostMediaChooser {
public:
    // The user's folder: XDG_PICTURES_DIR or XDG_VIDEOS_DIR as
    // $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs when unset)
    // sets it ("$HOME" at its start is the home folder), else as the
    // environment does, else ~/Pictures or ~/Videos.
    static std::string UserFolder(bool videos);
    // The folder's image files (PNG, JPEG) or video files by name; hidden
    // files and sub-folders are left out.
    static std::vector<std::string> ListFiles(const std::string& folder, bool videos);
    // A panel as large as the view listing the folder's files: a touch on a
    // file answers it, Cancel or Escape answers a cancel. The answer comes
    // once, after the panel left its superview.
    static std::shared_ptr<HostServicePanel> NewPanel(float width, float height, bool videos,
                                                      const std::string& folder, HostApplication::PickAnswer answer);
    // The image file shrunk to at most side pixels, for the list; null when
    // it cannot be read.
    static std::shared_ptr<cairo_surface_t> Thumbnail(const std::string& path, int side);
};

} // namespace Vun
