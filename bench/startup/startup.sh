#!/usr/bin/env bash
# What `kestro` spends before a game starts: the wall time and the peak
# resident set of `kestro --help`, `kestro --version` and a one-frame
# headless run of an empty game (with the time until its main chunk begins),
# the shared libraries the process maps, and how much of the time is the
# dynamic loader's. Medians of RUNS runs (9 by default).
#
#   bash bench/startup/startup.sh [KESTRO [RUNS]]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
KESTRO="${1:-$HERE/../../build/release/tools/kestro}"
RUNS="${2:-9}"
export ALSOFT_DRIVERS=null LP_NUM_THREADS=0

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall seconds and peak kilobytes of one command, "SECONDS KB".
measure() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }

report() {
  local name="$1"; shift
  local seconds=() kilobytes=()
  for _ in $(seq "$RUNS"); do
    read -r s k < <(measure "$@")
    seconds+=("$s"); kilobytes+=("$k")
  done
  printf '%-28s %6s s  %7s kB\n' "$name" "$(printf '%s\n' "${seconds[@]}" | median)" \
    "$(printf '%s\n' "${kilobytes[@]}" | median)"
}

echo "kestro: $KESTRO"
echo "linked shared libraries: $(ldd "$KESTRO" | grep -c '=>')"
for family in webkit gst avcodec avformat fontconfig pango cairo SDL2 openal curl ssl heif; do
  printf '  %-10s %s\n' "$family" "$(ldd "$KESTRO" | grep -ci "$family" || true)"
done
report "kestro --help" "$KESTRO" --help
report "kestro --version" "$KESTRO" --version
report "one headless frame" "$KESTRO" run "$HERE" --headless --frames 1

# The loader's own share of --version (relocations and library start-up).
{ LD_DEBUG=statistics "$KESTRO" --version 2>&1 >/dev/null || true; } |
  grep -E "total startup time|final number of relocations" | sed 's/^[[:space:]]*[0-9]*:[[:space:]]*//'

# From the command's start to the game's first line.
before=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s.%N)
  main=$("$KESTRO" run "$HERE" --headless --frames 1 2>/dev/null | awk '/^main /{ print $2 }')
  before+=("$(echo "$main - $start" | bc)")
done
echo "until the main chunk begins:  $(printf '%s\n' "${before[@]}" | median) s"
