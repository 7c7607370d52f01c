#!/usr/bin/env bash
# Builds the project and runs every test. Usage: scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
bash "$root/scripts/build.sh" "$build" "$@"
jobs=${KV_JOBS:-$(nproc)}
ctest --test-dir "$build" --output-on-failure -j "$jobs"
