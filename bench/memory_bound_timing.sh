#!/bin/sh
# Whole-process time and peak memory of `scan` on projects whose one source file
# is hostile to its grammar: small files whose error recovery takes memory with the
# square of their size, one-line files of imports of tens of megabytes, files whose
# grammar looks ahead over the whole file for every token, files of 100 MB, and the
# worst inputs the fuzz targets found (one character repeated: the grammars' error
# recovery once took minutes on them).
# Each run is limited to one core (taskset) and to an address space (prlimit --as),
# so that a run that would take the machine's memory ends instead: an abort under
# the limit (SIGABRT) is a finding, as is a run past the time limit.
#
#   bench/memory_bound_timing.sh <build dir> [other executable ...]
#
# Prints, per shape and executable: wall and processor seconds, peak memory, how the
# process ended, and the reason the parser gave (from its WARN). The executables
# given after the build folder (an older build, say) run on the same files, one
# after the other, so that their figures sit side by side.
#
#   CAP=6000000000 the address space of each run in bytes (the default)
#   CORE=0         the processor each run is bound to
#   LIMIT=300      seconds after which a run is stopped
#   SHAPES="..."   the shapes to run (default: all; names as printed)
#
# The build folder must hold bench/one_line_bench (configure with
# -DQUILLMESH_BUILD_BENCH=ON), which writes the one-line projects, and
# apps/cli/quillmesh. Note the load printed before and after beside the figures.
set -eu

build=${1:?usage: $0 <build dir> [other executable ...]}
shift
bench="$build/bench/one_line_bench"
cap=${CAP:-6000000000}
core=${CORE:-0}
limit=${LIMIT:-300}
all_shapes="java-arrows-10k java-arrows-15k java-arrows-1m csharp-angles-60k typescript-angles-60k \
tsx-angles-60k javascript-angles-60k kotlin-ifs-7m kotlin-ifs-12m rust-imports-40m python-imports-40m \
php-imports-40m csharp-imports-40m dart-imports-40m dart-imports-100m dart-lines-100m java-parens-100k \
csharp-parens-200k dart-backslashes-200k kotlin-script-braces-75k"
shapes=${SHAPES:-$all_shapes}

workdir=$(mktemp -d "${TMPDIR:-/tmp}/qm-memory-bound-XXXXXX")
trap 'rm -rf "$workdir"' EXIT
trap 'exit 130' INT TERM

# lines <file> <count> <text>: the text as <count> lines.
lines() {
    mkdir -p "$(dirname "$1")"
    awk -v n="$2" -v t="$3" 'BEGIN { for (i = 0; i < n; i++) print t }' > "$1"
}

# repeat <file> <count> <text> [head]: the head, then the text <count> times on one line.
repeat() {
    mkdir -p "$(dirname "$1")"
    awk -v n="$2" -v t="$3" -v h="${4:-}" 'BEGIN { printf "%s", h; for (i = 0; i < n; i++) printf "%s", t }' > "$1"
}

pom='<project><modelVersion>4.0.0</modelVersion><groupId>g</groupId><artifactId>app</artifactId><version>1</version></project>'

# generate <shape> <dir>: writes the project of a shape.
generate() {
    case $1 in
    java-arrows-*)
        printf '%s\n' "$pom" > "$2/pom.xml"
        case $1 in *-10k) n=2500 ;; *-15k) n=3750 ;; *) n=250000 ;; esac
        lines "$2/src/main/java/com/ex/p/P.java" $n 'a=>' ;;
    csharp-angles-60k)
        mkdir -p "$2/App"
        printf '%s\n' '<Project Sdk="Microsoft.NET.Sdk"></Project>' > "$2/App/App.csproj"
        lines "$2/App/P.cs" 20000 'x<' ;;
    typescript-angles-60k | tsx-angles-60k | javascript-angles-60k)
        case $1 in typescript*) ext=ts ;; tsx*) ext=tsx ;; *) ext=js ;; esac
        printf '%s\n' '{"name": "app"}' > "$2/package.json"
        lines "$2/src/p.$ext" 12000 'a<b,' ;;
    kotlin-ifs-*)
        printf '%s\n' 'plugins { kotlin("jvm") version "1.9.0" }' > "$2/build.gradle.kts"
        case $1 in *-7m) n=2333333 ;; *) n=4166666 ;; esac
        lines "$2/src/main/kotlin/com/ex/p/P.kt" $n 'if' ;;
    *-imports-*)
        language=${1%%-*}
        case $1 in *-40m) bytes=40000000 ;; *) bytes=100000000 ;; esac
        "$bench" --generate "$language" "$2" --bytes $bytes --shape imports > /dev/null ;;
    dart-lines-100m)
        mkdir -p "$2/lib"
        printf 'name: app\n' > "$2/pubspec.yaml"
        printf 'class A {}\n' > "$2/lib/a.dart"
        awk 'BEGIN { for (i = 0; size < 100000000; i++) { s = sprintf("import '\''a%d.dart'\'';\nint f%d(A x) { return x.g() + %d; }\n", i, i, i); printf "%s", s; size += length(s) } }' > "$2/lib/p.dart" ;;
    java-parens-100k)
        printf '%s\n' "$pom" > "$2/pom.xml"
        repeat "$2/src/main/java/com/ex/p/P.java" 100000 '(' ;;
    csharp-parens-200k)
        mkdir -p "$2/App"
        printf '%s\n' '<Project Sdk="Microsoft.NET.Sdk"></Project>' > "$2/App/App.csproj"
        repeat "$2/App/P.cs" 200000 '(' ;;
    dart-backslashes-200k)
        printf 'name: app\n' > "$2/pubspec.yaml"
        repeat "$2/lib/p.dart" 200000 '\\' "import 'package:app/a.dart';
" ;;
    kotlin-script-braces-75k)
        repeat "$2/build.gradle.kts" 75000 '}' 'dependencies {
'
        mkdir -p "$2/src/main/kotlin"
        printf 'class A\n' > "$2/src/main/kotlin/A.kt" ;;
    *) echo "unknown shape $1" >&2; exit 2 ;;
    esac
}

# measure <dir> <executable>: one run, printed as a row's figures. The run past the
# time limit is interrupted (SIGINT to its process group, which time ignores), so that
# time still reports the processor time and peak memory it took until then.
measure() {
    timeout -s INT -k 10 "$limit" /usr/bin/time -f '%e %U %S %M %x' -o "$workdir/time" \
        prlimit --as="$cap" taskset -c "$core" "$2" -p "$1" scan > /dev/null 2> "$workdir/err" || true
    set -- $(tail -n 1 "$workdir/time")
    wall=$1 cpu=$(awk -v u="$2" -v s="$3" 'BEGIN { printf "%.2f", u + s }') mb=$(($4 / 1024)) status=$5
    if awk -v w="$wall" -v l="$limit" 'BEGIN { exit !(w >= l) }'; then
        status="stopped>${limit}s"
    elif signal=$(grep -o "terminated by signal [0-9]*" "$workdir/time"); then
        status="signal ${signal##* }"
    fi
    reason=$(grep -o "gave up [^;]*" "$workdir/err" | head -n 1 | sed 's/gave up //')
    printf '%8s %8s %8s %-12s %s\n' "$wall" "$cpu" "$mb" "$status" "${reason:--}"
}

echo "one core ($core), address space $cap bytes, limit ${limit}s; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %10s %-14s %8s %8s %8s %-12s %s\n' shape "file bytes" executable "wall s" "cpu s" "peak MB" ended \
    "parser gave up"
for shape in $shapes; do
    dir="$workdir/$shape"
    mkdir -p "$dir"
    generate "$shape" "$dir"
    size=$(find "$dir" -type f \( -name 'P.*' -o -name 'p.*' -o -name 'lib.rs' -o -name 'build.gradle.kts' \) \
        -exec wc -c {} + | tail -n 1 |
        awk '{ print $1 }')
    for exe in "$build/apps/cli/quillmesh" "$@"; do
        name=$(basename "$exe")
        [ "$exe" != "$build/apps/cli/quillmesh" ] || name=build
        printf '%-22s %10s %-14s %s\n' "$shape" "$size" "$name" "$(measure "$dir" "$exe")"
    done
    rm -rf "$dir"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
