#!/usr/bin/env bash
# Starts lapvane-qt inside a private network namespace (loopback only), under Xvfb when
# there is no display.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exec unshare -n bash "$here/run-inside-namespace.sh" "$build_dir"
