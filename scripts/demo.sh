#!/usr/bin/env bash
# Builds everything and runs the main job: for now the runtime smoke program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/build.sh" "$build" -DKV_BUILD_TESTS=ON
"$build/tests/smoke/kv-smoke"
