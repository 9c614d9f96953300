#!/bin/sh
# Whole-process timings of architecture and suggest-layers on a generated Cargo
# workspace, against the scan alone: what the two commands add beyond the scan.
#
#   bench/architecture_timing.sh <build dir> [crates] [modules per crate]
#
# The build folder must hold bench/rust_scan_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON), whose --generate writes the workspace, and
# apps/cli/quillmesh. The default shape is 2,000 crates of 10 modules. Timings depend
# on the machine and its load: compare runs on one box.
set -eu

build=${1:?usage: $0 <build dir> [crates] [modules]}
crates=${2:-2000}
modules=${3:-10}
exe="$build/apps/cli/quillmesh"
generator="$build/bench/rust_scan_bench"

workspace=$(mktemp -d "${TMPDIR:-/tmp}/qm-timing-XXXXXX")
trap 'rm -rf "$workspace"' EXIT INT TERM
"$generator" --generate "$workspace" --crates "$crates" --modules "$modules" >/dev/null
echo "workspace: $crates crates x $modules modules, $(find "$workspace" -name '*.rs' | wc -l) .rs files"

measure() {
    /usr/bin/time -f '%e s  %U s user  %M KB' -o "$workspace.time" "$exe" -q -p "$workspace" "$@" >/dev/null || true
    printf '%-40s %s\n' "$*" "$(cat "$workspace.time")"
    rm -f "$workspace.time"
}

measure scan
measure architecture
measure architecture --depth 4
measure architecture --view "Within packages" --depth 4
measure architecture --format json --depth 4
measure suggest-layers
measure suggest-layers --format json
