#!/usr/bin/env bash
# Runs the whole CTest suite inside a private network namespace: nothing the tests send
# can leave this machine. Tests that need a second host make their own namespaces.
# At the end it lists every test function that skipped and why (CTest counts a skip as a
# pass); with CI set, a skip for want of root, namespaces or a print server fails the run.
set -euo pipefail
build_dir=${1:-build}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
cd "$build_dir"
# A test that aborts or crashes prints the stack of the thread that died (tests/run-isolated.sh).
if [ -f tests/support/lapvane_crashstack.so ]; then
  export LAPVANE_CRASH_STACK="$PWD/tests/support/lapvane_crashstack.so"
fi
log=Testing/Temporary/LastTest.log
rm -f "$log"
started=$(date +%s)
rc=0
# CTest's log keeps every test's whole output, passed tests too: the skip report reads it.
unshare -n bash -c "ip link set lo up && ctest --output-on-failure --timeout 600 -j $jobs" || rc=$?
echo
skips_rc=0
python3 "$here/skipreport.py" "$log" "$PWD" || skips_rc=$?
echo "The suite took $(( ($(date +%s) - started) / 60 )) min $(( ($(date +%s) - started) % 60 )) s" \
  "(tests only, build not counted; load average now $(cut -d' ' -f1-3 /proc/loadavg))."
[ "$rc" -ne 0 ] && exit "$rc"
exit "$skips_rc"
