#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MIRVEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DMIRVEL_WERROR=ON
cmake --build "$build"
bash "$root/scripts/test-services.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
