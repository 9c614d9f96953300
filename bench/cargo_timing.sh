# Sourced by the whole-process timing scripts that run commands on a generated Cargo
# workspace. The caller sets build, crates and modules; this writes the workspace
# (removed on exit) and defines measure: wall time, user time and peak memory of one
# quillmesh run on it, scan included.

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
