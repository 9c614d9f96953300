#!/bin/sh
# Whole-process timings of `scan` and `check-circles` on a generated TypeScript
# monorepo: wall-clock time, CPU time and peak memory (also per source file) of
# each run, repeated, with the median wall time of each command. 200 packages of
# 200 files give the 40,000-file monorepo.
#
#   bench/js_commands_timing.sh <build dir> [packages] [files per package] [runs]
#
# The build folder must hold bench/js_scan_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON), whose --generate writes the monorepo, and
# apps/cli/quillmesh. The default shape, 50 packages of 200 files, is 10,000
# source files. Timings depend on the machine and its load: compare runs on one
# box, and note the load average printed before and after.
set -eu

build=${1:?usage: $0 <build dir> [packages] [files per package] [runs]}
packages=${2:-50}
files=${3:-200}
runs=${4:-5}
exe="$build/apps/cli/quillmesh"
generator="$build/bench/js_scan_bench"

workspace=$(mktemp -d "${TMPDIR:-/tmp}/qm-js-timing-XXXXXX")
trap 'rm -rf "$workspace" "$workspace.time"' EXIT INT TERM
"$generator" --generate "$workspace" --packages "$packages" --files "$files" >/dev/null
echo "monorepo: $packages packages x $files files"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

measure() {
    walls=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f '%e %U %S %M' -o "$workspace.time" "$exe" -q -p "$workspace" "$@" >/dev/null || true
        set -- "$@"
        read -r wall user sys peak <"$workspace.time"
        per_file=$(awk -v kb="$peak" -v n="$((packages * files))" 'BEGIN { printf "%.1f", kb / n }')
        printf '  %-28s %6ss wall %6ss user %6ss sys %8s KB (%s KiB per file)\n' "$*" "$wall" "$user" "$sys" \
            "$peak" "$per_file"
        walls="$walls $wall"
        i=$((i + 1))
    done
    median=$(printf '%s\n' $walls | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-30s median %ss\n' "$*" "$median"
}

measure scan
measure check-circles
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
