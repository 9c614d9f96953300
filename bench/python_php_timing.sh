#!/bin/sh
# Whole-process timings of check-circles on generated Python and PHP projects of
# about 10,000 files each: wall-clock time and peak memory of each run, scan
# included, five runs each so that the median can be read.
#
#   bench/python_php_timing.sh <build dir>
#
# The build folder must hold bench/python_php_scan_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON) and apps/cli/quillmesh. Timings depend on the
# machine and its load: compare runs on one box.
set -eu

build=${1:?usage: $0 <build dir>}
exe="$build/apps/cli/quillmesh"
generator="$build/bench/python_php_scan_bench"

for language in python php; do
    project=$(mktemp -d "${TMPDIR:-/tmp}/qm-timing-XXXXXX")
    "$generator" --generate "$language" "$project"
    for run in 1 2 3 4 5; do
        /usr/bin/time -f '%e s  %M KB' -o "$project.time" "$exe" -q -p "$project" check-circles >/dev/null || true
        printf '%-8s check-circles run %s: %s\n' "$language" "$run" "$(cat "$project.time")"
    done
    rm -rf "$project" "$project.time"
done
