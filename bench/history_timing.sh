#!/bin/sh
# Whole-process timing of `history` over a generated repository: a Cargo workspace
# committed once, then one small source change per commit (every fifth commit makes the
# first crate use the last, closing a loop through the whole chain of crates, or opens
# it again). Reports wall-clock time, CPU time (user + system) and their ratio (how
# many cores were busy on average: the commits are measured side by side), the load
# average at the end (other work on the machine skews every figure), peak memory, and
# the peak disk the temporary checkouts took. The repository is packed, as a clone is.
#
#   bench/history_timing.sh <build dir> [commits] [crates] [modules per crate]
#
# The defaults give 40 commits of 100 crates x 30 modules (3,000 modules, 3,400 files);
# a run of this size should keep the cores busy (CPU/wall near the processor count on an
# idle machine). With QM_BASELINE=<another quillmesh executable> the same repository is
# measured by that executable first, then by this build's, for a figure side by side.
#
# The build folder must hold bench/rust_scan_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON) and apps/cli/quillmesh.
set -eu

build=${1:?usage: $0 <build dir> [commits] [crates] [modules]}
commits=${2:-40}
crates=${3:-100}
modules=${4:-30}
exe="$build/apps/cli/quillmesh"
generator="$build/bench/rust_scan_bench"

watcher=
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-history-XXXXXX")
trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
repo="$work/repo"
temp="$work/tmp"
mkdir -p "$repo" "$temp"
"$generator" --generate "$repo" --crates "$crates" --modules "$modules" >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
g() { git -C "$repo" -c user.name=bench -c user.email=bench@example.invalid "$@" >/dev/null; }
g init -q -b main
g add -A
g commit -q -m "generated workspace"
first=$(find "$repo/crates" -path "*/src/lib.rs" | sort | head -n 1)
i=1
while [ "$i" -lt "$commits" ]; do
    if [ $((i % 5)) -eq 0 ] && grep -q 'bench-loop' "$first"; then
        sed -i '/bench-loop/d' "$first"
    elif [ $((i % 5)) -eq 0 ]; then
        printf 'use crate_%03d::Renamed; // bench-loop\n' "$((crates - 1))" >> "$first"
    else
        printf '// change %s\n' "$i" >> "$first"
    fi
    g commit -q -a -m "change $i"
    i=$((i + 1))
done
g repack -a -d -q
echo "repository: $commits commits, $crates crates x $modules modules, $(find "$repo" -name '*.rs' | wc -l) .rs files"

# Times one run of `history` by the executable $1, named $2 in the figures.
measure() {
    rm -rf "$temp"
    mkdir -p "$temp"
    (
        while :; do
            du -sk "$temp" 2>/dev/null | cut -f1
            sleep 0.2
        done
    ) > "$work/disk" &
    watcher=$!
    TMPDIR="$temp" /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
        "$1" -q -p "$repo" history --since 2000-01-01 --limit "$commits" > "$work/report" || true
    kill "$watcher" 2>/dev/null || true
    peak=$(sort -n "$work/disk" | tail -n 1)
    read -r wall user sys mem < "$work/time"
    awk -v n="$2" -v w="$wall" -v u="$user" -v s="$sys" -v m="$mem" 'BEGIN {
        printf "%s: %.2f s wall  %.2f s CPU (%.2f user + %.2f sys)  CPU/wall %.2f  %d KB peak memory\n", n, w, u + s, u, s, (w > 0 ? (u + s) / w : 0), m
    }'
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
    echo "peak temporary disk: ${peak:-0} KB"
}

if [ -n "${QM_BASELINE:-}" ]; then
    measure "$QM_BASELINE" baseline
    cp "$work/report" "$work/baseline-report"
fi
measure "$exe" quillmesh
if [ -n "${QM_BASELINE:-}" ]; then
    cmp -s "$work/baseline-report" "$work/report" && echo "reports identical" || echo "REPORTS DIFFER"
fi
tail -n 3 "$work/report"
