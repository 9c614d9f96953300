#!/bin/sh
# Whole-process timings of the checking and preflight commands on a generated Cargo
# workspace: wall-clock time, user time and peak memory of each run, scan included.
#
#   bench/checking_commands_timing.sh <build dir> [crates] [modules per crate]
#
# The build folder must hold bench/rust_scan_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON), whose --generate writes the workspace, and
# apps/cli/quillmesh. The default shape, 200 crates of 50 modules, is about 11,000
# source files. Timings depend on the machine and its load: compare runs on one box.
set -eu

build=${1:?usage: $0 <build dir> [crates] [modules]}
crates=${2:-200}
modules=${3:-50}
. "$(dirname "$0")/cargo_timing.sh"

measure validate
measure validate --pretty
measure validate --format json
measure check-circles
measure check-circles --evidence
measure check-circles --pretty
measure check-circles --format json
measure -l rust validate-rules

# The preflight questions. check-dependency and placement read layer names from the
# configuration alone; given block names, as here, they scan like the others.
mid=$(printf 'crate-%03d' $((crates / 2)))
measure check-dependency --from "$mid" --to crate-000
measure placement --node "$mid"
measure check-import --from "crates/$mid/src/group0/m1.rs" --to crate-000::group0::m0
measure explain-dependency --from "$mid" --to crate-000
measure context --node "crates/$mid/src/group0/m1.rs"
measure context --node "$mid"
measure would-create-cycle --from crate-000::group0::m0 --to "$mid::group0::m1"
