#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MIRVEL_BUILD_DIR:-$root/build/test}"
release="${MIRVEL_RELEASE_BUILD_DIR:-$root/build/release}"

bash "$root/scripts/setup.sh"
# The package test checks the Release build's package.
cmake -S "$root" -B "$build" -G Ninja -DMIRVEL_WERROR=ON -DMIRVEL_BUILD_TESTS=ON -DMIRVEL_BUILD_BENCHMARKS=ON \
      -DMIRVEL_PACKAGE_RELEASE_DIR="$release"
cmake --build "$build"
# The optimiser of a Release build sees more (and warns about more): it must build
# without a warning too.
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRVEL_WERROR=ON -DMIRVEL_BUILD_TESTS=ON -DMIRVEL_BUILD_BENCHMARKS=ON
cmake --build "$release"
# Capture and playback tests measure timing on live devices: at most four tests
# run at once, so the engines' number-crunching tests never starve them.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
bash "$root/scripts/test-services.sh" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
