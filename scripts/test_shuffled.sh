#!/usr/bin/env bash
# Runs every test program of a build once, all its tests in one process in a random order, so that a
# test that leans on another having run before it shows up. The seed of a failing run is printed;
# `PROGRAM --gtest_shuffle --gtest_random_seed=SEED` repeats that order.
# Usage: scripts/test_shuffled.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
failed=0
while IFS= read -r program; do
    log=$(mktemp)
    # The conversion table's cells run kv-render in processes of their own and share no state: CTest
    # has run them, and once more in one process they would only take minutes.
    if (cd "$(dirname "$program")" && "$program" --gtest_shuffle --gtest_filter='-Files/Kv_Render_Table.*' \
        >"$log" 2>&1); then
        echo "shuffled: $(grep -m1 -o 'seed of [0-9]*' "$log" || true) passed: ${program#"$build"/}"
    else
        echo "shuffled run FAILED: ${program#"$build"/}"
        grep -m1 'Randomizing' "$log" || true
        grep -E '^\[  FAILED  \]' "$log" || tail -n 40 "$log"
        failed=1
    fi
    rm -f "$log"
done < <(find "$build/tests" -type f -perm -u+x -name 'test_*' | sort)
exit $failed
