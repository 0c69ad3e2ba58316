#pragma once

namespace Vun {

// Xlib's default error handler ends the process on any error a request got.
// SDL sends a wake-up message to a window from a second connection while the
// window may be destroyed on the first (a dialog that closes), and the server
// may take the two in either order: a message sent to a window that is gone
// ("BadWindow" on SendEvent) is dropped; every other error still goes to the
// handler installed before. Does nothing where Xlib is not loaded.
void InstallX11ErrorHandler();

} // namespace Vun
