#!/usr/bin/env bash
# Renders each plug-in 2,000 times in one process with changing parameters and reports its resident
# memory at the start and the end; fails when it grew by more than 5 % or a render failed.
# Usage: scripts/soak.sh [BUILD_DIR] [RENDERS]   (default build-soak, 2000; a Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-soak}
renders=${2:-2000}
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_BENCH=OFF
for plugin in nebulite zonaris; do
  "$build/tests/effect_soak" "$plugin" "$renders"
done
