#!/bin/sh
# Whole-process timings of one huge line: for each language, a project whose one
# source file is a single line (bench/one_line_bench --generate), its `scan` beside
# the parse of that file alone (one_line_bench --parse: read it, parse it once with
# the scanner's grammar). Each figure is the median of three runs by wall time, with
# the peak memory of that run; the ratio compares the scan with the parse of the same
# file in the same run, so it holds under any load better than either figure alone.
# Beside them, the minor page faults of those runs: memory first touched, which on a
# loaded or virtual machine costs much of a wall second, counted the same under any
# load (they can still differ with the thread a file is parsed on, whose memory the
# later steps may or may not reuse).
#
#   bench/one_line_timing.sh <build dir> [language ...]     (default: all nine)
#   BYTES=5000000 sets the size of the line (the default), SHAPES="imports list
#   functions nested" the shapes measured (the default: those four; the others are
#   names, group and re-export, see one_line_bench).
#
# A Rust `pub use` group under a long path, its names re-exported:
#   BYTES=1000000 SHAPES=re-export bench/one_line_timing.sh build rust
#
# The dense Rust file: BYTES=10000000 SHAPES=functions bench/one_line_timing.sh build rust
#
# The build folder must hold bench/one_line_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON) and apps/cli/quillmesh. Note the load printed before
# and after beside the figures.
set -eu

build=${1:?usage: $0 <build dir> [language ...]}
shift
[ $# -gt 0 ] || set -- rust javascript python php java kotlin go csharp dart
exe="$build/apps/cli/quillmesh"
bench="$build/bench/one_line_bench"
bytes=${BYTES:-5000000}
languages="$*"

workdir=$(mktemp -d "${TMPDIR:-/tmp}/qm-one-line-XXXXXX")
trap 'rm -rf "$workdir"' EXIT INT TERM

. "$(dirname "$0")/timing_common.sh"

echo "one line of $bytes bytes; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %-10s %8s %10s %8s %8s %10s %8s %7s %12s\n' language shape "parse s" "parse KB" "faults" "scan s" \
    "scan KB" "faults" ratio "JSON bytes"
for shape in ${SHAPES:-imports list functions nested}; do
    for language in $languages; do
        dir="$workdir/$language-$shape"
        file=$("$bench" --generate "$language" "$dir" --bytes "$bytes" --shape "$shape")
        set -- $(median3 '%e %M %R' "$bench" --parse "$language" "$file")
        parse_s=$1 parse_kb=$2 parse_faults=$3
        set -- $(median3 '%e %M %R' "$exe" -q -p "$dir" scan)
        scan_s=$1 scan_kb=$2 scan_faults=$3
        json=$("$exe" -q -p "$dir" scan | wc -c)
        ratio=$(awk -v s="$scan_s" -v p="$parse_s" 'BEGIN { if (p > 0) printf "%.2fx", s / p; else print "-" }')
        printf '%-11s %-10s %8s %10s %8s %8s %10s %8s %7s %12s\n' "$language" "$shape" "$parse_s" "$parse_kb" \
            "$parse_faults" "$scan_s" "$scan_kb" "$scan_faults" "$ratio" "$json"
        rm -rf "$dir"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
