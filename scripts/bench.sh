#!/usr/bin/env bash
# Builds the benchmarks with OpenCV's filter2D comparison (installing Debian's OpenCV, used by the
# benchmark only) and runs them. Usage: scripts/bench.sh [BUILD_DIR] [google benchmark options...]
# Run one alone with e.g.: build-bench/bench/nebulite_bench --benchmark_filter=3840
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
shift || true
if ! dpkg-query -W -f='${Status}' libopencv-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq libopencv-dev
fi
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON
for program in "$build"/bench/*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
