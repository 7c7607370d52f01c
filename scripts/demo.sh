#!/usr/bin/env bash
# Builds everything and runs the smoke program; renders demo frames once the plug-ins exist.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/build.sh" "$build" -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
if [ -x "$build/host/kv-smoke" ]; then
  "$build/host/kv-smoke"
fi
