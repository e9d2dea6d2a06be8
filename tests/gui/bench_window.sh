#!/usr/bin/env bash
# CPU time per frame of the whole window (UI, rendering and the running receiver) at 1280x720
# under Xvfb: user+system time of a run of N frames, less that of a run of 0 frames (start-up and
# shut-down), divided by N. Three rounds; the median is the result (the machine may be shared).
set -euo pipefail
exe=${1:?usage: bench_window.sh SELVANE_EXE [FRAMES]}
frames=${2:-600}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export APPDATA="$home" LOCALAPPDATA="$home" TEMP="$home" TMPDIR="$home" HOME="$home"

cpu_of() {  # prints user+system seconds of one run of $1 frames
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    TIMEFORMAT="%3U %3S"
    { time "$0" --frames "$1" >/dev/null 2>&1; } 2>&1' "$exe" "$1" |
    awk '{ printf "%.3f\n", $1 + $2 }'
}

per_frame() {  # prints ms of CPU per frame for one round
  local base full
  base=$(cpu_of 0)
  full=$(cpu_of "$frames")
  awk -v b="$base" -v f="$full" -v n="$frames" 'BEGIN { printf "%.3f\n", (f - b) * 1000 / n }'
}

median3() { printf "%s\n" "$@" | sort -n | sed -n 2p; }

for mode in receiver ui; do
  if [ "$mode" = receiver ]; then export SELVANE_DECODE_TEST=1; else unset SELVANE_DECODE_TEST; fi
  r1=$(per_frame); r2=$(per_frame); r3=$(per_frame)
  label="with the receiver running"
  [ "$mode" = ui ] && label="receiver stopped (UI and rendering only)"
  echo "window bench: $(median3 "$r1" "$r2" "$r3") ms CPU per frame, $label ($frames frames; rounds $r1 $r2 $r3)"
done
