#!/usr/bin/env bash
# Installs the Debian packages Selvane needs. `bootstrap.sh run` (what `make run` calls) installs
# only what building and running the program takes; `bootstrap.sh test` (the default) adds what
# the tests and benchmarks use. Idempotent: when every package is already present it does nothing
# and touches no network.
set -euo pipefail

# The compiler and build tools, the libraries the program links (SoapySDR only through its bridge
# library), and what the running window needs: Mesa's GL drivers and the DejaVu Sans font.
run_packages=(
  build-essential cmake pkg-config make
  nlohmann-json3-dev libboost-dev libimgui-dev libglfw3-dev libgl-dev
  portaudio19-dev libasound2-dev libfftw3-dev
  libsoapysdr-dev libsoapysdr0.8
  libcurl4-openssl-dev libssl-dev
  libgl1-mesa-dri fonts-dejavu-core
)

# GoogleTest and Benchmark; cpp-httplib as the tests' HTTP client and loopback HTTPS server; a
# virtual display with input and screenshots for the window tests; Hamlib's rigctl, the JACK dummy
# driver, headless Chromium and nginx as real peers; wrk as the web benchmarks' outside client.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool x11-apps imagemagick
  libhamlib-utils jackd2
  chromium nginx wrk
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

# One dpkg query for the whole list (unknown names print nothing and count as missing).
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
