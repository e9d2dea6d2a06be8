#!/usr/bin/env bash
# Installs the Debian packages Selvane builds, runs and tests with. Idempotent: when every
# package is already present it does nothing and touches no network.
set -euo pipefail

packages=(
  build-essential cmake pkg-config make
  nlohmann-json3-dev libcpp-httplib-dev libimgui-dev libglfw3-dev libgl-dev
  portaudio19-dev libasound2-dev libfftw3-dev
  libsoapysdr-dev libsoapysdr0.8
  libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps imagemagick
  libgl1-mesa-dri
  libhamlib-utils jackd2
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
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
