#!/usr/bin/env bash
# Sets everything up, builds a release build and starts Cantorelle.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh release
exec ./build-release/cantorelle "$@"
