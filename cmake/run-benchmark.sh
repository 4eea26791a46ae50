#!/bin/sh
# A benchmark program run once, briefly, as a test (bench/CMakeLists.txt), so
# that one that no longer runs fails the suite. KESTRAVIN_BENCH_QUICK cuts its
# fixed counts and waits (bench/BenchSupport.h); its figures mean nothing.
#
#   run-benchmark.sh google RESULTS PROGRAM [ARGS...]
#     A Google Benchmark program, each benchmark for its shortest time, its
#     results written to RESULTS (JSON). Fails when the program fails, when it
#     ran no benchmark, or when a benchmark reported an error, which Google
#     Benchmark ends with status 0 (SkipWithError); 77 (skipped) when every
#     error says a program it needs is not installed.
#   run-benchmark.sh plain PROGRAM [ARGS...]
#     A program of its own: its exit status.
set -u
mode=$1
shift
export KESTRAVIN_BENCH_QUICK=1
case "$mode" in
google)
    results=$1
    shift
    program=$(basename "$1")
    mkdir -p "$(dirname "$results")"
    rm -f "$results"
    "$@" --benchmark_min_time=0.001 "--benchmark_out=$results" --benchmark_out_format=json
    status=$?
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
    if [ ! -f "$results" ]; then
        echo "$program: ended without writing $results"
        exit 1
    fi
    if ! grep -q '"run_name":' "$results"; then
        echo "$program: no benchmark ran"
        exit 1
    fi
    errors=$(grep '"error_message":' "$results" | sed 's/.*"error_message": *"//; s/",* *$//' | sort -u)
    if [ -z "$errors" ]; then
        exit 0
    fi
    if ! echo "$errors" | grep -qv 'not installed'; then
        echo "$program: SKIPPED:"
        echo "$errors"
        exit 77
    fi
    echo "$program: a benchmark failed:"
    echo "$errors"
    exit 1
    ;;
plain)
    exec "$@"
    ;;
*)
    echo "usage: run-benchmark.sh google RESULTS PROGRAM [ARGS...] | plain PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
