// Runs a game from the command line: `kestro run DIR [--headless] [--frames N]
// [--data FOLDER] [--alert-button N] [--pick FILE]... [-- ARG...]`.
//
// DIR is a bundle folder holding "resource.kestro-archive" or a game folder of
// .lua sources, which is first built into a temporary bundle. The run sets up
// the platform the device would have (host, view controller, GL view, view
// platform), loads the application, begins the run loop and lets the host
// draw frames until N frames have run or the game exits, then tears the
// runtime down. Script output and the engine log go to standard output.
//
// Without --headless the game opens in a window when a display is present
// (DISPLAY or WAYLAND_DISPLAY), its frames paced on the real clock, its files
// kept in the user's data and cache folders. Otherwise it runs headless: the
// clock is virtual and only moves from one display cycle to the next, alerts
// go to standard error (and with --alert-button N are answered with button N
// at the next display cycle), the photo and video pickers answer with the
// --pick files in order (relative to DIR) and then as cancelled, and the
// application's folders live in a
// temporary root that goes with the process, or in the folder --data names,
// which keeps them for the next run.
// Arguments after "--" reach the main chunk as the array "args" of its
// launch-arguments table.
#pragma once

#include <functional>

namespace Vun {
class HeadlessHost;
}

// Called in a headless run before each frame after the first (the launch
// runs frame 0; the frame about to run is host.GetCycleCount() + 1): tests
// feed touches and keys through the host's input injection here.
using Vun_RunFrameHook = std::function<void(Vun::HeadlessHost& host)>;

// The options of `kestro run`, as its usage line shows them.
const char* Vun_RunUsage();

// Prints the runtime's version on standard output; answers status 0.
int Vun_PrintVersion();

// argv holds the arguments after "run". Returns the process exit status: 0
// after a complete run, 1 when the game could not be loaded or reported an
// error it did not handle, 2 for a usage error (a run without a display
// needs --headless --frames N). A headless run stands where a window would (KESTRO_LOCATION or
// Info.json's KestroLocation) unless scriptedPosition says the hook feeds
// the positions, headings and their errors.
int Vun_RunGame(int argc, char** argv, const Vun_RunFrameHook& beforeFrame = nullptr, bool scriptedPosition = false);
