#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of its
# own and runs the CTest suite there, inside a private network namespace like scripts/test.sh.
# Extra arguments go to ctest (e.g. -R 'tst_timing|tst_database').
set -euo pipefail
build_dir=${1:-build-asan}
jobs=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DLAPVANE_ASAN=ON
fi
cmake --build "$build_dir" -j "$jobs"
# Qt's plug-ins are unloaded before exit, so a leak report would name "<unknown module>":
# keep the symbols with fast_unwind off for malloc. A report ends the test with a failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(realpath scripts/lsan-suppressions.txt)}
# QtTest stops a test function after 5 minutes; the slower build needs longer.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1800000}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build_dir"
ctest_args=$(printf ' %q' "$@")
exec unshare -n bash -c "ip link set lo up && ctest --output-on-failure --timeout 1200 -j $jobs$ctest_args"
