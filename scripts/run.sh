#!/usr/bin/env bash
# Sets everything up, builds, and starts Mirvel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MIRVEL_BUILD_DIR:-$root/build/run}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DMIRVEL_BUILD_TESTS=OFF -DMIRVEL_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target mirvel
exec "$build/app/mirvel" "$@"
