#!/usr/bin/env bash
# Lays PNG frames side by side in one PNG, a few per row, each with its caption beneath, so a person can
# judge a set of renders at a glance. Usage: scripts/contact_sheet.sh OUTPUT.png FRAME.png[=CAPTION]...
# (in reading order). Captions need the DejaVu font (Debian's fonts-dejavu-core); without it the frames
# are laid out uncaptioned.
set -euo pipefail
output=$1
shift
[ $# -gt 0 ] || { echo "contact_sheet.sh: no frames" >&2; exit 1; }
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "contact_sheet.sh: no font at $font: frames left uncaptioned" >&2; font=""; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tiles=()
n=0
for item in "$@"; do
  frame=${item%%=*}
  caption=""
  [ "$item" != "$frame" ] && caption=${item#*=}
  tile="$scratch/$n.png"
  n=$((n + 1))
  if [ -n "$font" ] && [ -n "$caption" ]; then
    # The frame (made opaque) over a dark canvas 28 rows taller, the caption in those rows.
    size=$(oiiotool "$frame" --echo "{TOP.width} {TOP.height}" | tail -1)
    w=${size% *}
    h=${size#* }
    oiiotool "$frame" --ch R,G,B,A=1.0 --cut "0,0,$((w - 1)),$((h + 27))" \
      --pattern constant:color=0.1,0.1,0.1,1 "${w}x$((h + 28))" 4 --over \
      --text:x=8:y=$((h + 20)):size=16:color=1,1,1,1:font="$font" "$caption" -d uint8 -o "$tile"
  else
    oiiotool "$frame" --ch R,G,B,A=1.0 -d uint8 -o "$tile"
  fi
  tiles+=("$tile")
done
columns=$(( $# < 4 ? $# : 4 ))
rows=$(( ($# + columns - 1) / columns ))
oiiotool "${tiles[@]}" --mosaic:pad=8 "${columns}x${rows}" -d uint8 -o "$output"
echo "contact sheet of $# frames: $output"
