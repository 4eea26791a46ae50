#!/bin/sh
# A GoogleTest program that CTest runs as one test (cmake/KestravinTesting.cmake),
# told in the terms CTest reads: exit status 77 is CTest's "skipped" there.
#
#   run-gtest-program.sh run RESULTS SHOWN_BY PROGRAM [ARGS...]
#     Runs PROGRAM with its results written to RESULTS (GoogleTest's XML).
#     Its own status when a case failed or it ended early; 77 when every case
#     it ran was skipped; a failure when it ran no case at all. When some
#     cases passed and others were skipped, the test SHOWN_BY shows the
#     skipped ones as skipped; without one ("-"), that is a failure, so that
#     a skip never reads as a pass.
#   run-gtest-program.sh skipped RESULTS NAME
#     Names the cases of RESULTS (the program NAME's) that were skipped, and
#     why; 77 when there are any.
#   run-gtest-program.sh one FOLDER PROGRAM [ARGS...]
#     One case of PROGRAM, named by its --gtest_filter, as gtest_discover_tests
#     runs each case it registers (the runner is the program's test launcher):
#     told as by `run` without SHOWN_BY, its results in
#     FOLDER/PROGRAM/CASE.xml. CMake's module gives each such case
#     GoogleTest's "[  SKIPPED ]" as the expression of a skip, which CTest
#     lets win over the exit status, and which properties cannot take back
#     (CTest adds to the expressions): GoogleTest's word is written
#     "[  skipped ]" here, so that only the status tells. The program's list
#     of cases, asked for when it is built, passes through.
set -u
mode=$1
results=$2
shift 2

# "Suite.Case: why" for each skipped case of $results, one a line.
skipped_cases() {
    awk '
        /<testcase / && / result="skipped"/ {
            name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
            suite = $0; sub(/.* classname="/, "", suite); sub(/".*/, "", suite)
            pending = suite "." name
            next
        }
        pending != "" && /<skipped message="/ {
            why = $0; sub(/.*<skipped message="/, "", why); sub(/">.*|"\/>.*/, "", why)
            gsub(/&#x0A;/, ": ", why); gsub(/&quot;/, "\"", why); gsub(/&apos;/, "'\''", why)
            gsub(/&lt;/, "<", why); gsub(/&gt;/, ">", why); gsub(/&amp;/, "\\&", why)
            print pending ": " why
            pending = ""
        }
    ' "$results"
}

case "$mode" in
run)
    shown_by=$1
    shift
    program=$(basename "$1")
    rm -f "$results"
    "$@" "--gtest_output=xml:$results"
    status=$?
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
    if [ ! -f "$results" ]; then
        echo "$program: ended without writing $results"
        exit 1
    fi
    passed=$(grep -c '<testcase .* result="completed"' "$results")
    skipped=$(grep -c '<testcase .* result="skipped"' "$results")
    if [ "$passed" -eq 0 ] && [ "$skipped" -eq 0 ]; then
        echo "$program: no case ran"
        exit 1
    fi
    if [ "$skipped" -eq 0 ]; then
        exit 0
    fi
    if [ "$passed" -eq 0 ]; then
        echo "$program: SKIPPED, every case ($skipped):"
        skipped_cases
        exit 77
    fi
    if [ "$shown_by" = "-" ]; then
        echo "$program: $skipped cases skipped, and no test of CTest shows them as skipped:"
        skipped_cases
        echo "$program: a program whose sources hold GTEST_SKIP gets one when the build folder is next configured"
        exit 1
    fi
    echo "$program: $passed cases passed, $skipped skipped (shown as skipped by $shown_by)"
    exit 0
    ;;
one)
    filter=
    for argument in "$@"; do
        case "$argument" in
        --gtest_list_tests) exec "$@" ;;
        --gtest_filter=*) filter=${argument#--gtest_filter=} ;;
        esac
    done
    folder="$results/$(basename "$1")"
    mkdir -p "$folder"
    results="$folder/$(printf '%s' "$filter" | tr -c 'A-Za-z0-9_.-' '_').xml"
    # The status through the pipe: on descriptor 4, the output on 3.
    exec 3>&1
    status=$({ {
        "$0" run "$results" - "$@" 2>&1 3>&- 4>&-
        echo $? >&4
    } | sed -u 's/\[  SKIPPED \]/[  skipped ]/g' >&3; } 4>&1)
    exit "$status"
    ;;
skipped)
    name=$1
    if [ ! -f "$results" ]; then
        echo "$name: no results in $results (the program did not end)"
        exit 1
    fi
    cases=$(skipped_cases)
    if [ -z "$cases" ]; then
        echo "$name: no case skipped"
        exit 0
    fi
    echo "$name: SKIPPED cases:"
    echo "$cases"
    exit 77
    ;;
*)
    echo "usage: run-gtest-program.sh run RESULTS SHOWN_BY PROGRAM [ARGS...] | skipped RESULTS NAME" \
        "| one FOLDER PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
