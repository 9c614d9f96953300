#!/bin/sh
# Whole-process timings of scan and check-circles on generated Gradle projects of
# 100 units and 10,000 source files, one in Java and one in Kotlin: wall-clock
# time and peak memory of each run, five runs each so that the median can be read.
# Every unit imports classes of the next two units, and the last imports the
# first, so the package graph holds one large tangle.
#
# Then the build-script readers alone, on one unit whose script is large or hostile:
# 100,000 declarations (50,000 distinct) read by the Java scanner's text reader, the
# same 5.7 MB in Kotlin notation read by the Kotlin scanner's grammar reader, and
# 75 KB of one "dependencies {" and 75,000 "}" on which the grammar stalls (read as
# text once its parse budget is spent).
#
#   bench/jvm_timing.sh <build dir>
#
# Timings depend on the machine and its load: compare runs on one box.
set -eu

build=${1:?usage: $0 <build dir>}
exe="$build/apps/cli/quillmesh"

generate() {  # language extension directory
    awk -v lang="$1" -v ext="$2" -v root="$3" 'BEGIN {
        units = 100; files = 100
        settings = root "/settings.gradle"
        print "rootProject.name = \"bench\"" > settings
        for (u = 0; u < units; u++) {
            printf "include \":unit%d\"\n", u >> settings
            dir = root "/unit" u
            build = dir "/build.gradle"
            system("mkdir -p " dir "/src/main/" lang "/com/bench/unit" u "/sub")
            printf "dependencies {\n  implementation project(\":unit%d\")\n}\n", (u + 1) % units > build
            close(build)
            for (f = 0; f < files; f++) {
                sp = (f % 2 == 0) ? "" : ".sub"
                path = dir "/src/main/" lang "/com/bench/unit" u (sp == "" ? "" : "/sub") "/C" f "." ext
                print "package com.bench.unit" u sp (lang == "java" ? ";" : "") > path
                for (k = 1; k <= 2; k++) {
                    n = (u + k) % units
                    print "import com.bench.unit" n ".C" (f - f % 2) (lang == "java" ? ";" : "") >> path
                }
                print "import com.google.common.collect.Lists" (lang == "java" ? ";" : "") >> path
                if (lang == "java") {
                    print "public class C" f " {" >> path
                    for (m = 0; m < 20; m++) print "    int m" m "(int a) { return a + " m "; }" >> path
                    print "}" >> path
                } else {
                    print "class C" f " {" >> path
                    for (m = 0; m < 20; m++) print "    fun m" m "(a: Int): Int = a + " m >> path
                    print "}" >> path
                }
                close(path)
            }
        }
        close(settings)
    }'
}

for spec in "java java" "kotlin kt"; do
    set -- $spec
    project=$(mktemp -d "${TMPDIR:-/tmp}/qm-jvm-timing-XXXXXX")
    generate "$1" "$2" "$project"
    for command in scan check-circles; do
        for run in 1 2 3 4 5; do
            /usr/bin/time -f '%e s  %M KB' -o "$project.time" "$exe" -q -p "$project" -l "$1" $command >/dev/null || true
            printf '%-7s %-13s run %s: %s\n' "$1" "$command" "$run" "$(cat "$project.time")"
        done
    done
    rm -rf "$project" "$project.time"
done

script_unit() {  # build file name, generator (prints the script), language
    project=$(mktemp -d "${TMPDIR:-/tmp}/qm-jvm-script-XXXXXX")
    mkdir -p "$project/src/main/$3/p"
    echo "package p" > "$project/src/main/$3/p/A.$( [ "$3" = java ] && echo java || echo kt )"
    $2 > "$project/$1"
    for run in 1 2 3; do
        /usr/bin/time -f '%e s  %M KB' -o "$project.time" "$exe" -q -p "$project" -l "$3" scan >/dev/null || true
        printf '%-7s %-28s run %s: %s\n' "$3" "$1 ($(du -k "$project/$1" | cut -f1) KB)" "$run" "$(cat "$project.time")"
    done
    rm -rf "$project" "$project.time"
}
many_groovy() { awk 'BEGIN { print "dependencies {"; for (i = 0; i < 100000; i++) printf "  implementation \"com.example.group%d:artifact:1.0\"\n", i % 50000; print "}" }'; }
many_kotlin() { awk 'BEGIN { print "dependencies {"; for (i = 0; i < 100000; i++) printf "  implementation(\"com.example.group%d:artifact:1.0\")\n", i % 50000; print "}" }'; }
braces() { awk 'BEGIN { print "dependencies {"; for (i = 0; i < 75000; i++) printf "}"; print "" }'; }
script_unit build.gradle many_groovy java
script_unit build.gradle.kts many_kotlin java
script_unit build.gradle.kts many_kotlin kotlin
script_unit build.gradle.kts braces kotlin
