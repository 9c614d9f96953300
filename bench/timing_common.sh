# Helpers of the whole-process timing scripts; sourced, with $workdir set to their
# temporary folder.

# median3 <time format> <command> [args...]: runs the command three times under
# /usr/bin/time with the format (its first field the wall seconds) and prints the
# median run by wall time.
median3() {
    format=$1
    shift
    for _ in 1 2 3; do
        /usr/bin/time -f "$format" -o "$workdir/time" "$@" >/dev/null 2>&1 || true
        cat "$workdir/time"
    done | sort -n | sed -n 2p
}
