#!/usr/bin/env bash
# CPU time per frame of the whole window (UI, rendering and the running receiver) at 1280x720
# under Xvfb: user+system time of a run of N frames, less that of a run of 0 frames (start-up and
# shut-down), divided by N.
set -euo pipefail
exe=${1:?usage: bench_window.sh SELVANE_EXE [FRAMES]}
frames=${2:-600}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export APPDATA="$home" LOCALAPPDATA="$home" TEMP="$home" TMPDIR="$home" HOME="$home"
export SELVANE_DECODE_TEST=1

cpu_of() {  # prints user+system seconds of one run of $1 frames
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    TIMEFORMAT="%3U %3S"
    { time "$0" --frames "$1" >/dev/null 2>&1; } 2>&1' "$exe" "$1" |
    awk '{ printf "%.3f\n", $1 + $2 }'
}

base=$(cpu_of 0)
full=$(cpu_of "$frames")
awk -v b="$base" -v f="$full" -v n="$frames" 'BEGIN {
  printf "window bench: %d frames, cpu %.3f s, start-up/shut-down %.3f s\n", n, f, b
  printf "window bench: %.3f ms CPU per frame (including start-up: %.3f ms)\n", (f - b) * 1000 / n, f * 1000 / n
}'
