#!/usr/bin/env bash
# Installs whatever Cantorelle needs to build, run and test on Debian 12 or
# Debian 13, then configures and builds it. Usage: scripts/setup.sh [release|test]
# Package names carry no compiler or library version where an unversioned
# name exists, so that each release gets the versions that go together.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-pulseaudio
  libsoundtouch-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils
  desktop-file-utils appstream xvfb xdotool x11-apps imagemagick
)
if [ "${1:-}" = "test" ]; then
  # libFuzzer and the sanitizer run-times of the default clang.
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

mode="${1:-release}"
if [ "$mode" = "test" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build
else
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCANTORELLE_TESTS=OFF -DCANTORELLE_BENCH=OFF
  cmake --build build-release
fi
