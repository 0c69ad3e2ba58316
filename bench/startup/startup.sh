#!/usr/bin/env bash
# What `kestro` spends before a game starts: the wall time, the CPU time
# (user + system) and the peak resident set of `kestro --help`, `kestro
# --version` and a one-frame headless run of an empty game (with the time
# until its main chunk begins), the shared objects the process loads, and how
# much of the time is the dynamic loader's; then the first use of what is
# loaded only when a game needs it: a game that opens a web view, and one
# that loads an AAC sound. Medians of RUNS runs (9 by default).
#
#   bash bench/startup/startup.sh [KESTRO [RUNS]]
#
# On a shared machine pin it (taskset -c N bash bench/startup/startup.sh) and
# compare builds by interleaving their runs.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
KESTRO="${1:-$HERE/../../build/release/tools/kestro}"
RUNS="${2:-9}"
export ALSOFT_DRIVERS=null LP_NUM_THREADS=0

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall seconds, CPU seconds and peak kilobytes of one command, "SECONDS CPU KB".
measure() {
  /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1 |
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}

# The shared objects a command loads, at start and later with dlopen.
objects() { { LD_DEBUG=files "$@" 2>&1 >/dev/null || true; } | grep -c "generating link map" || true; }

report() {
  local name="$1"; shift
  local seconds=() cpu=() kilobytes=()
  for _ in $(seq "$RUNS"); do
    read -r s c k < <(measure "$@")
    seconds+=("$s"); cpu+=("$c"); kilobytes+=("$k")
  done
  printf '%-28s %6s s wall  %5s s CPU  %7s kB  %4s objects\n' "$name" \
    "$(printf '%s\n' "${seconds[@]}" | median)" "$(printf '%s\n' "${cpu[@]}" | median)" \
    "$(printf '%s\n' "${kilobytes[@]}" | median)" "$(objects "$@")"
}

echo "kestro: $KESTRO"
echo "linked shared libraries: $(ldd "$KESTRO" | grep -c '=>')"
for family in webkit gst avcodec avformat fontconfig pango cairo SDL2 openal curl ssl heif; do
  printf '  %-10s %s\n' "$family" "$(ldd "$KESTRO" | grep -ci "$family" || true)"
done
report "kestro --help" "$KESTRO" --help
report "kestro --version" "$KESTRO" --version
report "one headless frame" "$KESTRO" run "$HERE" --headless --frames 1
report "first web view (1 frame)" "$KESTRO" run "$HERE/web" --headless --frames 1
report "first AAC sound (1 frame)" "$KESTRO" run "$HERE/sound" --headless --frames 1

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
