#!/usr/bin/env bash
# Sets everything up, builds, and runs every test through CTest with a private
# PulseAudio server (null sink) for the tests that play and record sound.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
eval "$(bash scripts/pulse.sh start)"
trap 'bash scripts/pulse.sh stop' EXIT
ctest --test-dir build --output-on-failure -j2 "$@"
