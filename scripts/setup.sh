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
  # Qt's SQLite driver, loaded at run time for the song memory.
  libqt6sql6-sqlite
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-pulseaudio
  libsoundtouch-dev librubberband-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils
  desktop-file-utils appstream xvfb xdotool x11-apps imagemagick
  # What the package target uses beside the compiler's dpkg-dev: `file`
  # picks the binaries for dpkg-shlibdeps.
  file
)
if [ "${1:-}" = "test" ]; then
  # libFuzzer and the sanitizer run-times of the default clang.
  packages+=(clang libclang-rt-dev)
  # What reads the saved MP3 back in the tests, as other programs would.
  packages+=(ffmpeg sox libsox-fmt-mp3 python3-mutagen)
  # The desktop's media controls, driven on a private session bus.
  packages+=(dbus playerctl)
  # A locale that writes numbers with a decimal comma, for the tests that
  # switch to it.
  packages+=(locales)
  # The package's checker, and the formatter that checks the manual page.
  packages+=(lintian groff-base man-db)
  # Keeps the compiler's results between builds of the same sources, so that
  # a fresh clone on a machine that built it before builds in seconds.
  packages+=(ccache)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# TagLib's development package is libtag1-dev up to TagLib 1 (Debian 12,
# Ubuntu 24.04) and libtag-dev from TagLib 2 on: whichever is installed, or
# else the one the package lists offer, once they are fresh.
installed libtag-dev || installed libtag1-dev || missing+=(taglib)
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  if [ "${missing[-1]}" = taglib ]; then
    unset 'missing[-1]'
    if apt-cache show libtag-dev 2>/dev/null | grep -q '^Version: 2'; then missing+=(libtag-dev); else missing+=(libtag1-dev); fi
  fi
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

mode="${1:-release}"
if [ "$mode" = "test" ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
if [ "$mode" = "test" ]; then
  # Paths inside the clone are hashed relative to it, wherever it lies.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
  cmake --build build
else
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCANTORELLE_TESTS=OFF -DCANTORELLE_BENCH=OFF
  cmake --build build-release
fi
