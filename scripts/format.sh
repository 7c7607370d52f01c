#!/usr/bin/env bash
# Formats every C and C++ file of the project with the root .clang-format.
# Usage: scripts/format.sh          rewrite the files in place
#        scripts/format.sh --check  list the files that are not formatted and fail if there is one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || bash scripts/deps.sh
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cpp' '*.cc')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --style=file "$f" | cmp -s - "$f" || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted (run scripts/format.sh): %s\n' "${bad[@]}"
    exit 1
  fi
  echo "all ${#files[@]} files formatted"
else
  clang-format --style=file -i "${files[@]}"
fi
