#!/usr/bin/env bash
# Builds everything and renders the demo frames with kv-render into demo-output/ (or $KV_DEMO_OUTPUT).
# The input images are generated here; nothing is downloaded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${KV_DEMO_OUTPUT:-$root/demo-output}
bash "$root/scripts/build.sh" "$build" -DKV_BUILD_TESTS=ON

mkdir -p "$out/inputs"
# A scene: a soft gradient under a checker board with a few small bright highlights (above 1.0 in the
# float file), and a depth ramp from near (black, bottom) to far (white, top). The checker adds colour
# only (alpha 0), so the scene's alpha stays 1.
oiiotool --pattern fill:topleft=0.05,0.1,0.3,1:topright=0.3,0.1,0.05,1:bottomleft=0.1,0.3,0.1,1:bottomright=0.4,0.4,0.1,1 640x360 4 \
  --pattern checker:width=40:height=40:color1=0.5,0.5,0.5,0:color2=0,0,0,0 640x360 4 --add \
  --box:color=6,6,5,1:fill=1 100,80,106,86 --box:color=5,4,6,1:fill=1 320,180,325,185 \
  --box:color=4,6,6,1:fill=1 500,260,504,264 -d float -o "$out/inputs/scene.exr"
oiiotool "$out/inputs/scene.exr" --clamp:min=0:max=1 -d uint8 -o "$out/inputs/scene.png"
oiiotool --pattern fill:top=1,1,1,1:bottom=0,0,0,1 640x360 4 -d uint16 -o "$out/inputs/depth.png"

render() {
  echo "kv-render $*"
  "$build/host/kv-render" "$@"
}

# Each plug-in's demo renders live in a script of its own, scripts/demo_<plug-in>.sh, sourced here with
# $root, $build, $out and render() defined; each appends the PNG frames a person should see to
# contact_frames, which end up side by side in one contact sheet.
contact_frames=()
for part in "$root"/scripts/demo_*.sh; do
  # shellcheck source=/dev/null
  source "$part"
done
if [ ${#contact_frames[@]} -gt 0 ]; then
  bash "$root/scripts/contact_sheet.sh" "$out/contact_sheet.png" "${contact_frames[@]}"
fi
echo "demo frames written to $out"
