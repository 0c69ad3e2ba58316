#!/usr/bin/env bash
# Sets up the machine, builds the engine and runs its main job.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
# The main job: the example game, run headless for 45 frames on a 320 x 480
# screen, leaving a picture of its last frame.
"$BUILD/tools/kestro" run "$ROOT/examples/hello" --headless --frames 45 --size 320x480 \
  --screenshot "$ROOT/build/hello.png"
echo "Screenshot of the last frame: $ROOT/build/hello.png"
