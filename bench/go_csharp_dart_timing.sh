#!/bin/sh
# Whole-process timings of check-circles on generated Go, C# and Dart projects of
# 10,000 files each, beside the floor: a process that only reads and parses every
# source file once on all cores (the same grammar, the scanners' pool). Wall-clock
# time and peak memory of each run, five runs each so that the median can be read,
# and the check that the scan JSON is byte-identical on 1 and 8 threads.
#
#   bench/go_csharp_dart_timing.sh <build dir>
#
# The build folder must hold bench/go_csharp_dart_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON) and apps/cli/quillmesh. Timings depend on the
# machine and its load: compare runs on one box.
set -eu

build=${1:?usage: $0 <build dir>}
exe="$build/apps/cli/quillmesh"
bench="$build/bench/go_csharp_dart_bench"

median() { sort -n | sed -n 3p; }

for language in go csharp dart; do
    project=$(mktemp -d "${TMPDIR:-/tmp}/qm-timing-XXXXXX")
    "$bench" --generate "$language" "$project" >/dev/null
    : > "$project.circles"
    : > "$project.floor"
    for run in 1 2 3 4 5; do
        /usr/bin/time -f '%e %M' -o "$project.time" "$exe" -q -p "$project" -l "$language" check-circles >/dev/null || true
        cat "$project.time" >> "$project.circles"
        /usr/bin/time -f '%e %M' -o "$project.time" "$bench" --floor "$language" "$project" >/dev/null
        cat "$project.time" >> "$project.floor"
    done
    circles=$(cut -d' ' -f1 "$project.circles" | median)
    floor=$(cut -d' ' -f1 "$project.floor" | median)
    memory=$(cut -d' ' -f2 "$project.circles" | median)
    ratio=$(awk -v a="$circles" -v b="$floor" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-7s check-circles %s s (%s KB), floor %s s: %sx\n' "$language" "$circles" "$memory" "$floor" "$ratio"
    taskset -c 0 "$exe" -q -p "$project" -l "$language" scan --format json > "$project.one" 2>/dev/null || true
    taskset -c 0-7 "$exe" -q -p "$project" -l "$language" scan --format json > "$project.eight" 2>/dev/null || true
    if cmp -s "$project.one" "$project.eight"; then echo "$language scan: identical on 1 and 8 threads"; else echo "$language scan: DIFFERS between 1 and 8 threads"; fi
    rm -rf "$project" "$project".*
done
