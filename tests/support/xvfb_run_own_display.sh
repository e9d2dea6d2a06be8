#!/bin/sh
# Usage: xvfb_run_own_display.sh SERVER_ARGS COMMAND [ARG...]
# Runs COMMAND on a display of its own, as `xvfb-run -a -s SERVER_ARGS COMMAND...` does, without
# the race of parallel runs. xvfb-run -a takes the first display number that has no lock file
# yet, so runs started together can take the same number; the server of one of them then fails
# and its command opens the other's display, where it is refused. Each run here first reserves a
# number of its own (a lock held on descriptor 9 by every process of the run, Xvfb included, so
# it is given back when the last of them ends) and lets xvfb-run -a search from there.
set -e
server_args=$1
shift
n=100
while :; do
  exec 9>>"/tmp/selvane-test-display-$(id -u)-$n.lock"
  if flock -n 9; then break; fi
  n=$((n + 1))
done
exec xvfb-run -n "$n" -a -s "$server_args" "$@"
