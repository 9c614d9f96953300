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
. "$(dirname "$0")/cargo_timing.sh"

measure scan
measure architecture
measure architecture --depth 4
measure architecture --view "Within packages" --depth 4
measure architecture --format json --depth 4
measure suggest-layers
measure suggest-layers --format json
