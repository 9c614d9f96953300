#!/bin/sh
# Whole-process timings of deep nesting in a Rust package:
#   - scan and validate on a package whose modules nest one inside the other
#     (src/m.rs, src/m/m.rs, ...), at several depths. With the cost near linear in
#     the depth, each threefold depth takes about three times as long; a step that
#     costs the square of the depth shows as ninefold.
#   - scan of one src/lib.rs holding inline modules nested one inside the other
#     (`mod m0 { mod m1 { ... } }`) beside a flat file of as many modules one after
#     the other, of about the same size, and the parse of each file alone: nesting
#     should cost about what the flat file costs, in time and in memory.
#
#   - scan of one src/lib.rs holding a `use` (and a `pub use`) of groups nested
#     one inside the other with a name at every level
#     (`use crate::a::m0::{X0, m1::{X1, ... Z}};`) beside a flat file of as many
#     one-name declarations: again about what the flat file costs.
#
#   bench/rust_deep_timing.sh <build dir> [depth ...]     (default depths: 100 300 900)
#   INLINE="5000 10000 20000" sets the counts of inline modules (the default),
#   USES="5000 20000" the counts of names in the nested groups (the default).
#
# The build folder must hold bench/rust_scan_bench and bench/one_line_bench
# (configure with -DQUILLMESH_BUILD_BENCH=ON), whose --generate writes the packages,
# and apps/cli/quillmesh. Each figure is the median of three runs; note the
# machine's load beside them.
set -eu

build=${1:?usage: $0 <build dir> [depth ...]}
shift
[ $# -gt 0 ] || set -- 100 300 900
exe="$build/apps/cli/quillmesh"
generator="$build/bench/rust_scan_bench"
parser="$build/bench/one_line_bench"

workdir=$(mktemp -d "${TMPDIR:-/tmp}/qm-deep-XXXXXX")
trap 'rm -rf "$workdir"' EXIT INT TERM

. "$(dirname "$0")/timing_common.sh"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for depth in "$@"; do
    dir="$workdir/deep$depth"
    "$generator" --generate "$dir" --deep "$depth" >/dev/null
    for command in scan validate; do
        set -- $(median3 '%e %U %M' "$exe" -q -p "$dir" "$command")
        printf 'depth %-5s %-9s %6s s  %6s s user\n' "$depth" "$command" "$1" "$2"
    done
done
# Writes a package whose src/lib.rs is the one file that matters (rust_scan_bench
# --generate <dir> <option> <count>), then prints "<label> scan <s> s <KB> KB, parse
# alone <s> s <KB> KB": the scan of the package, and the parse of the file alone.
time_lib_rs() {
    local label=$1 dir=$2 option=$3 count=$4 scan
    "$generator" --generate "$dir" "$option" "$count" >/dev/null
    set -- $(median3 '%e %U %M' "$exe" -q -p "$dir" scan)
    scan="$1 s $3 KB"
    set -- $(median3 '%e %U %M' "$parser" --parse rust "$dir/src/lib.rs")
    printf '%s scan %s, parse alone %s s %s KB\n' "$label" "$scan" "$1" "$3"
}
for count in ${INLINE:-5000 10000 20000}; do
    for form in nested flat; do
        time_lib_rs "$(printf 'inline %-6s %-6s' "$form" "$count")" "$workdir/inline-$form$count" "--inline-$form" "$count"
    done
done
for count in ${USES:-5000 20000}; do
    for kind in use pub-use; do
        for form in nested flat; do
            time_lib_rs "$(printf '%-7s %-6s %-6s' "$kind" "$form" "$count")" "$workdir/$kind-$form$count" "--$kind-$form" "$count"
        done
    done
done
