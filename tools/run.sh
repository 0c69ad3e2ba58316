#!/usr/bin/env bash
# Sets up the machine, builds the engine and runs the example game: in a
# window when a display is present, else headless, leaving a picture of its
# last frame.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Runs until the window is closed.
  exec "$BUILD/tools/kestro" run "$ROOT/examples/hello"
fi
# No display: 45 frames on a 320 x 480 screen.
"$BUILD/tools/kestro" run "$ROOT/examples/hello" --headless --frames 45 --size 320x480 \
  --screenshot "$ROOT/build/hello.png"
echo "Screenshot of the last frame: $ROOT/build/hello.png"
