#!/usr/bin/env bash
# Builds the two plug-ins and kv-render and renders the demo frames into demo-output/ (or
# $KV_DEMO_OUTPUT), with a captioned contact sheet. Usage: scripts/demo.sh [BUILD_DIR]; KV_JOBS sets the
# number of compile jobs. The input images are generated (scripts/make_demo_inputs.sh); nothing is
# downloaded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${KV_DEMO_OUTPUT:-$root/demo-output}
# Only what the demo runs: the two plug-ins and kv-render (the tests build with scripts/test.sh).
# KV_JOBS sets the number of compile jobs (default: every core).
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${KV_JOBS:-$(nproc)}" --target kv_nebulite kv_zonaris kv-render

bash "$root/scripts/make_demo_inputs.sh" "$out/inputs"

render() {
  echo "kv-render $*"
  "$build/host/kv-render" "$@"
}

# Each plug-in's demo renders live in a script of its own, scripts/demo_<plug-in>.sh, sourced here with
# $root, $build, $out and render() defined; each appends the PNG frames a person should see to
# contact_frames as FILE=CAPTION, which end up side by side, captioned, in one contact sheet.
contact_frames=()
for part in "$root"/scripts/demo_*.sh; do
  # shellcheck source=/dev/null
  source "$part"
done
if [ ${#contact_frames[@]} -gt 0 ]; then
  bash "$root/scripts/contact_sheet.sh" "$out/contact_sheet.png" "${contact_frames[@]}"
fi
echo "demo frames written to $out"
