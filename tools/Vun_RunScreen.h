// The screen of a `kestro run`: its size in pixels (--size WxH) and a PNG of
// its last frame (--screenshot FILE).
#pragma once

namespace Vun {
struct HostScreen;
}

struct Vun_RunScreenOptions {
    const char* screenshot = nullptr; // where the PNG goes; null: none
    int width = 0;                    // 0: the device profile's screen
    int height = 0;
};

// Takes --size WxH or --screenshot FILE at argv[i] (advancing i past the
// value). 1 when one was taken, 0 when argv[i] is no screen option, -1 (with
// a message on standard error) when its value is missing or malformed.
int Vun_ParseRunScreenOption(int argc, char** argv, int& i, Vun_RunScreenOptions& options);

// "WxH" with 1 <= W, H <= 16384.
bool Vun_ParseScreenSize(const char* text, int* width, int* height);

// A screen of width x height pixels (one pixel per point) when a size was
// given; the profile's screen otherwise.
void Vun_ApplyRunScreenSize(const Vun_RunScreenOptions& options, Vun::HostScreen& screen);

// Writes what the current GL context's bound frame buffer holds (the last
// frame) as a PNG of width x height; false (with a message on standard
// error) when there is no context or the file cannot be written.
bool Vun_WriteScreenshot(const char* path, int width, int height);

// A screenshot to take when the run ends (Vun_TakeScreenshot); a game that
// ends the process itself (os.exit) first leaves a note on standard error.
void Vun_ArmScreenshot(const char* path, int width, int height);
void Vun_DisarmScreenshot();
// True when none was armed or it was written.
bool Vun_TakeScreenshot();

// The system's GL driver keeps part of its state in globals of the driver
// library, which it unloads when the run closes its display connection;
// leak checkers then count that state as lost. Pinning the loaded driver
// (and the EGL vendor library) keeps it (and them) to the end of the process.
void Vun_PinGLDriver();
