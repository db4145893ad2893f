#!/usr/bin/env bash
# Runs the whole CTest suite inside a private network namespace: nothing the tests send
# can leave this machine. Tests that need a second host make their own namespaces.
set -euo pipefail
build_dir=${1:-build}
jobs=${2:-$(nproc)}
cd "$build_dir"
# A test that aborts or crashes prints the stack of the thread that died (tests/run-isolated.sh).
if [ -f tests/support/lapvane_crashstack.so ]; then
  export LAPVANE_CRASH_STACK="$PWD/tests/support/lapvane_crashstack.so"
fi
exec unshare -n bash -c "ip link set lo up && ctest --output-on-failure --timeout 600 -j $jobs"
