#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang in build/fuzz
# and runs each for N seconds (default 10): tools/fuzz.sh [N] [name...]
# Crashes are kept in build/fuzz/artifacts/<name>/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-10}"
shift || true
bash "$ROOT/tools/setup.sh"
BUILD="$ROOT/build/fuzz"
JOBS="$(( $(nproc) < 4 ? $(nproc) : 4 ))"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DKESTRO_SANITIZE=ON -DKESTRO_TESTS=ON -DKESTRO_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target kestro_fuzz

if [ "$#" -eq 0 ]; then
  set -- $(cd "$ROOT/tests/fuzz" && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//')
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for name in "$@"; do
  exe="$BUILD/tests/fuzz/$name"
  corpus="$BUILD/corpus/$name"
  artifacts="$BUILD/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  # Seeds kept in the repository, if any.
  if [ -d "$ROOT/tests/data/fuzz/$name" ]; then
    cp -n "$ROOT/tests/data/fuzz/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! "$exe" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$artifacts/" "$corpus" 2> "$BUILD/$name.log"; then
    echo "fuzz: $name FAILED (see $BUILD/$name.log and $artifacts/)" >&2
    tail -40 "$BUILD/$name.log" >&2
    status=1
  else
    tail -1 "$BUILD/$name.log"
  fi
done
exit "$status"
