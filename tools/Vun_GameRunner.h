// Runs a game from the command line: `kestro run DIR [--headless] [--frames N]
// [-- ARG...]`.
//
// DIR is a bundle folder holding "resource.kestro-archive" or a game folder of
// .lua sources, which is first built into a temporary bundle. The run sets up
// the platform the device would have (host, view controller, GL view, view
// platform), loads the application, begins the run loop and lets the host
// draw frames until N frames have run or the game exits, then tears the
// runtime down. Script output and the engine log go to standard output.
//
// A headless run is deterministic: its clock is virtual and only moves from
// one display cycle to the next, and its application folders live in a
// temporary root that goes with the process.
// Arguments after "--" reach the main chunk as the array "args" of its
// launch-arguments table.
#pragma once

// argv holds the arguments after "run". Returns the process exit status: 0
// after a complete run, 1 when the game could not be loaded, 2 for a usage
// error.
int Vun_RunGame(int argc, char** argv);
