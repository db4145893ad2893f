#!/usr/bin/env bash
# Runs the whole CTest suite inside a private network namespace: nothing the tests send
# can leave this machine. Tests that need a second host make their own namespaces.
set -euo pipefail
build_dir=${1:-build}
jobs=${2:-$(nproc)}
cd "$build_dir"
exec unshare -n bash -c "ip link set lo up && ctest --output-on-failure --timeout 600 -j $jobs"
