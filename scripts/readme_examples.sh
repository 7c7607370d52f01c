#!/usr/bin/env bash
# Runs every example between the README's "<!-- examples -->" markers as written, in a fresh scratch
# folder that holds the demo inputs (made by make_demo_inputs.sh) and a link "build" to BUILD_DIR, as a
# fresh clone holds them after scripts/demo.sh. Fails on an example that fails or prints a warning.
# Usage: scripts/readme_examples.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$build" "$scratch/build"
bash "$root/scripts/make_demo_inputs.sh" "$scratch/demo-output/inputs"

# The examples: the indented lines between the markers, with continued lines joined.
examples=()
command=""
while IFS= read -r line; do
  line=${line#    }
  if [[ $line == *\\ ]]; then
    command+="${line%\\} "
    continue
  fi
  examples+=("$command$line")
  command=""
done < <(sed -n '/^<!-- examples -->$/,/^<!-- \/examples -->$/p' "$root/README.md" | sed '1d;$d')
[ ${#examples[@]} -gt 0 ] || { echo "readme_examples.sh: no examples in README.md" >&2; exit 1; }

failed=0
cd "$scratch"
for example in "${examples[@]}"; do
  echo "\$ $example"
  if ! bash -c "$example" > "$scratch/out.txt" 2> "$scratch/err.txt"; then
    echo "FAILED:"; cat "$scratch/out.txt" "$scratch/err.txt"; failed=1
  elif grep -q "warning" "$scratch/err.txt"; then
    echo "WARNED:"; cat "$scratch/err.txt"; failed=1
  fi
done
# Every output an example names exists and is an image.
for output in $(printf '%s\n' "${examples[@]}" | grep -o -- '-o [^ ]*' | cut -c4-); do
  oiiotool --info "$output" > /dev/null || { echo "no image at $output"; failed=1; }
done
exit $failed
