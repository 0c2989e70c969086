#!/usr/bin/env bash
# Builds one libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for the given number of seconds on a
# corpus seeded from fuzz/<subsystem>/seeds/<target>/.
# Usage: scripts/fuzz.sh TARGET [SECONDS]      e.g. scripts/fuzz.sh wave_reader_fuzzer 600
set -euo pipefail
cd "$(dirname "$0")/.."
target="$1"
seconds="${2:-60}"
# Configured every time, so that fuzz folders added since the last run are seen.
# ccache, where the test set-up installed it, keeps the compiled objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCANTORELLE_FUZZ=ON -DCANTORELLE_TESTS=OFF -DCANTORELLE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target "$target"
binary=$(find build-fuzz/fuzz -type f -name "$target" -perm -u+x | head -n 1)
seeds=$(find fuzz -type d -path "*/seeds/$target" | head -n 1)
corpus="build-fuzz/corpus/$target"
mkdir -p "$corpus"
[ -n "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
"$binary" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
