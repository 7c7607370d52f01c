#!/usr/bin/env bash
# Writes the demo input images into FOLDER (default demo-output/inputs); nothing is downloaded.
# Usage: scripts/make_demo_inputs.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
inputs=${1:-$root/demo-output/inputs}
mkdir -p "$inputs"
# A scene: a soft gradient under a checker board with a few small bright highlights (above 1.0 in the
# float file). The checker adds colour only (alpha 0), so the scene's alpha stays 1.
oiiotool --pattern fill:topleft=0.05,0.1,0.3,1:topright=0.3,0.1,0.05,1:bottomleft=0.1,0.3,0.1,1:bottomright=0.4,0.4,0.1,1 640x360 4 \
  --pattern checker:width=40:height=40:color1=0.5,0.5,0.5,0:color2=0,0,0,0 640x360 4 --add \
  --box:color=6,6,5,1:fill=1 100,80,106,86 --box:color=5,4,6,1:fill=1 320,180,325,185 \
  --box:color=4,6,6,1:fill=1 500,260,504,264 -d float -o "$inputs/scene.exr"
oiiotool "$inputs/scene.exr" --clamp:min=0:max=1 -d uint8 -o "$inputs/scene.png"
# A depth ramp, white at the top and black at the bottom. Zonaris reads white as near, so the top of the
# scene is near and the bottom far.
oiiotool --pattern fill:top=1,1,1,1:bottom=0,0,0,1 640x360 4 -d uint16 -o "$inputs/depth.png"
# The same depth as a renderer writes it: distance from the camera in scene units, 2 (near, top) to 50
# (far, bottom), in a channel named Z.
oiiotool --pattern fill:top=2:bottom=50 640x360 1 --chnames Z -d float -o "$inputs/depth_z.exr"
# A foreground of opaque panels on transparency, for the refraction over a Background.
oiiotool --pattern constant:color=0,0,0,0 640x360 4 \
  --box:color=0.9,0.5,0.2,1:fill=1 60,60,260,300 --box:color=0.2,0.6,0.9,1:fill=1 380,40,580,200 \
  --box:color=0.8,0.8,0.8,1:fill=1 340,250,600,330 -d uint8 -o "$inputs/panels.png"
