#!/bin/sh
# Runs one test program with a private HOME (so Documents and the settings stores are
# the test's own), without XDG_CONFIG_HOME, on the offscreen platform, and (as root) in a
# network namespace of its own: tests run in parallel and many peers use fixed ports.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lapvane-test.XXXXXX") || exit 1
export HOME="$tmp"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# QtTest's watchdog dumps every thread's stack (through gdb) when a test function outlives
# its limit: set it under ctest's own limit for the test, unless the caller chose one.
if [ -n "${LAPVANE_TEST_LIMIT:-}" ] && [ -z "${QTEST_FUNCTION_TIMEOUT:-}" ] && [ "$LAPVANE_TEST_LIMIT" -gt 40 ]; then
  export QTEST_FUNCTION_TIMEOUT=$(( (LAPVANE_TEST_LIMIT - 20) * 1000 ))
fi
if [ -n "${LAPVANE_CRASH_STACK:-}" ] && [ -f "$LAPVANE_CRASH_STACK" ]; then
  export LD_PRELOAD="$LAPVANE_CRASH_STACK${LD_PRELOAD:+:$LD_PRELOAD}"
fi
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
else
  "$@"
fi
rc=$?
rm -rf "$tmp"
exit $rc
