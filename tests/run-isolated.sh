#!/bin/sh
# Runs one test program with a private HOME (so Documents and the settings stores are
# the test's own), without XDG_CONFIG_HOME, on the offscreen platform.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lapvane-test.XXXXXX") || exit 1
export HOME="$tmp"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
"$@"
rc=$?
rm -rf "$tmp"
exit $rc
