// The engine's own dialog at a desktop (an alert, the runtime-error report):
// a small window of its own, centred on the game's window, with the title,
// the message and a row of buttons. Its loop stands in for the host's while
// it is open, so it still hears what ends a run: the game's window closed,
// the desktop's quit, an interrupt or termination signal.
//
//   const int chosen = SDLDialog::Run(window, "Title", "Message", {"Cancel", "OK"});
//   if (chosen == SDLDialog::kQuit) { ... end the run ... }
#pragma once

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Rect;

namespace Vun {

class SDLDialog {
public:
    // Run's answers other than a button's index.
    static constexpr int kClosed = -1;  // closed without a choice (Escape)
    static constexpr int kQuit = -2;    // the run is to end
    static constexpr int kNoWindow = -3;  // no dialog could be shown (SDL_GetError says why)
    // Return chooses the last button, the default one.
    static int Run(SDL_Window* parent, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons);

    // Where a dialog of that size stands: centred on the parent's rectangle
    // and moved onto the usable area when it would run past an edge.
    static SDL_Rect Place(const SDL_Rect& parent, const SDL_Rect& usable, int width, int height);
};

} // namespace Vun
