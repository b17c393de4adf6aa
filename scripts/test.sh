#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MIRVEL_BUILD_DIR:-$root/build/test}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DMIRVEL_WERROR=ON -DMIRVEL_BUILD_TESTS=ON -DMIRVEL_BUILD_BENCHMARKS=ON
cmake --build "$build"
# Capture and playback tests measure timing on live devices: at most four tests
# run at once, so the engines' number-crunching tests never starve them.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
bash "$root/scripts/test-services.sh" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
