#!/usr/bin/env bash
# Sets up the machine, builds the engine with its tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test; then builds the tests of
# the scheduler's cross-thread entry, the mixer, the network and the frame's
# replay thread (tests/CMakeLists.txt lists their suites) with the engine under
# ThreadSanitizer, and runs them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
JOBS="$(nproc)"
BUILD="$ROOT/build/test"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_SANITIZE=ON -DKESTRO_TESTS=ON >/dev/null
# The test binary and what it runs (the tool, the plugin, the Lua compiler);
# the other tools have no tests.
cmake --build "$BUILD" -j "$JOBS" --target kestro_tests
# The leak checker's tracer misreads the dynamic TLS of libraries loaded with
# dlopen (Mesa's driver) with GCC 12's runtime and crashes at exit; the
# __tls_get_addr interceptor is what reads it, so it is switched off.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
# Software GL rasterises on the calling thread (no worker threads at exit).
export LP_NUM_THREADS=0
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Sound goes to OpenAL Soft's null driver: no sound card is needed.
export ALSOFT_DRIVERS=null
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS")

TSAN_BUILD="$ROOT/build/tsan"
cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRO_TSAN=ON -DKESTRO_TESTS=ON >/dev/null
cmake --build "$TSAN_BUILD" -j "$JOBS" --target kestro_tests
(cd "$TSAN_BUILD" && ctest --output-on-failure)
