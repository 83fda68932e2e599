#!/usr/bin/env bash
# scripts/bench runs every benchmark program of a build folder, and nothing else that lies there.
set -euo pipefail
bench_script=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/bench/bench_First_autogen" "$build/bench/bench_Second_autogen"
for name in First Second Third; do
    printf '#!/bin/sh\necho "%s ran" >> "%s/ran"\n' "$name" "$build" > "$build/bench/bench_$name"
    chmod +x "$build/bench/bench_$name"
done
printf 'not a program\n' > "$build/bench/bench_Notes.txt"

"$bench_script" "$build" > "$build/out"
expected=$'First ran\nSecond ran\nThird ran'
if [[ $(cat "$build/ran") != "$expected" ]]; then
    echo "expected every program to run once, got:" >&2
    cat "$build/ran" "$build/out" >&2
    exit 1
fi

# A failing program does not stop the others, and the run fails.
printf '#!/bin/sh\nexit 3\n' > "$build/bench/bench_First"
rm "$build/ran"
if "$bench_script" "$build" > "$build/out" 2>&1; then
    echo "a failing program did not fail the run" >&2
    exit 1
fi
[[ $(cat "$build/ran") == $'Second ran\nThird ran' ]] || { cat "$build/ran" >&2; exit 1; }
grep -q "failed: bench_First" "$build/out" || { cat "$build/out" >&2; exit 1; }
