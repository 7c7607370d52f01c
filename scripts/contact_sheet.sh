#!/usr/bin/env bash
# Lays PNG frames side by side in one PNG, a few per row, so a person can judge a set of renders at a
# glance. Usage: scripts/contact_sheet.sh OUTPUT.png FRAME.png... (in reading order)
set -euo pipefail
output=$1
shift
[ $# -gt 0 ] || { echo "contact_sheet.sh: no frames" >&2; exit 1; }
columns=$(( $# < 4 ? $# : 4 ))
rows=$(( ($# + columns - 1) / columns ))
oiiotool "$@" --mosaic:pad=8 "${columns}x${rows}" -d uint8 -o "$output"
echo "contact sheet of $# frames: $output"
