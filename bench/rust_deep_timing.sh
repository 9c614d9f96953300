#!/bin/sh
# Whole-process timings of scan and validate on a package whose modules nest one
# inside the other (src/m.rs, src/m/m.rs, ...), at several depths. With the cost
# near linear in the depth, each threefold depth takes about three times as long;
# a step that costs the square of the depth shows as ninefold.
#
#   bench/rust_deep_timing.sh <build dir> [depth ...]     (default depths: 100 300 900)
#
# The build folder must hold bench/rust_scan_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON), whose --generate --deep writes the package, and
# apps/cli/quillmesh. Each figure is the median of three runs; note the machine's
# load beside them.
set -eu

build=${1:?usage: $0 <build dir> [depth ...]}
shift
[ $# -gt 0 ] || set -- 100 300 900
exe="$build/apps/cli/quillmesh"
generator="$build/bench/rust_scan_bench"

workdir=$(mktemp -d "${TMPDIR:-/tmp}/qm-deep-XXXXXX")
trap 'rm -rf "$workdir"' EXIT INT TERM

median3() {
    # Three wall-clock timings (seconds, user seconds) of one run; prints the median run.
    for _ in 1 2 3; do
        /usr/bin/time -f '%e %U' -o "$workdir/time" "$exe" -q -p "$1" "$2" >/dev/null 2>&1 || true
        cat "$workdir/time"
    done | sort -n | sed -n 2p
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for depth in "$@"; do
    dir="$workdir/deep$depth"
    "$generator" --generate "$dir" --deep "$depth" >/dev/null
    for command in scan validate; do
        set -- $(median3 "$dir" "$command")
        printf 'depth %-5s %-9s %6s s  %6s s user\n' "$depth" "$command" "$1" "$2"
    done
done
