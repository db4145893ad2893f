#!/bin/bash
# The timing thread's hop (the passing in its hands to "refresh_run_results" emitted) at hour 0
# and at hour 24, the two runs taking turns passing by passing, so both meet the same minutes
# of the machine: apart, a virtual machine's speed drifts more between two windows than the
# run's own growth. Prints each hour's p50, p90 and p99 and the ratios.
# As in the host: its allocator (jemalloc with the host's settings, when the host links it) and a
# reader holding the last 20 events (LAPVANE_BENCH_READER; 0: the plug-in frees them at once).
#   bench/timing-passing/growth-paired.sh [BUILD_DIR] [SINGLES] [EVICT_MB]
set -euo pipefail
build=${1:-build-rel}
singles=${2:-3000}
evict=${3:-16}
bin="$build/bench/timing-passing/bench_timinggrowth"
[ -x "$bin" ] || { echo "growth-paired: $bin not built" >&2; exit 1; }
dir=$(mktemp -d /dev/shm/lapvane-growth.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/to0" "$dir/to24"
export LAPVANE_BENCH_READER=${LAPVANE_BENCH_READER:-20}
if [ -z "${LAPVANE_BENCH_PRELOAD+set}" ] && [ -x "$build/bin/lapvane-qt" ]; then
    LAPVANE_BENCH_PRELOAD=$(ldd "$build/bin/lapvane-qt" | awk '/libjemalloc/ { print $3 }')
    if [ -n "$LAPVANE_BENCH_PRELOAD" ] && [ -z "${MALLOC_CONF+set}" ]; then
        here=$(dirname "$0")
        export MALLOC_CONF=$(sed -n 's/^const char \*malloc_conf = "\(.*\)";$/\1/p' "$here/../../host/main.cpp")
    fi
fi
alloc=${LAPVANE_BENCH_PRELOAD:-libc}
echo "growth-paired: allocator $alloc ${MALLOC_CONF:-}, a reader holding $LAPVANE_BENCH_READER events" >&2

# Each in a network namespace of its own: both bind the control server's port.
run() { # HOURS IN OUT FIRST
    LAPVANE_HOP_TRACE="$dir/trace$1" LAPVANE_BENCH_TURN="$2,$3" LAPVANE_BENCH_TURN_FIRST=$4 \
        LAPVANE_BENCH_HOURS=$1 LAPVANE_BENCH_SINGLES=$singles LAPVANE_BENCH_EVICT_MB=$evict \
        unshare -rn env ${LAPVANE_BENCH_PRELOAD:+LD_PRELOAD="$LAPVANE_BENCH_PRELOAD"} "$bin" >"$dir/out$1" 2>&1
}
run 24 "$dir/to24" "$dir/to0" 0 &
run 0 "$dir/to0" "$dir/to24" 1 &
wait
grep -h "going on alone" "$dir/out0" "$dir/out24" >&2 || true

# The last SINGLES-10 passings: each "received" line (5) paired with the next "emitted" (6).
hops() {
    awk '$1 == 5 { t = $2 } $1 == 6 && t { print $2 - t; t = 0 }' "$1" | tail -n $((singles - 10)) | sort -n |
        awk '{ v[NR] = $1 } END { printf "%d %d %d\n", v[int(NR * .5) + 1], v[int(NR * .9) + 1], v[int(NR * .99) + 1] }'
}
read -r a50 a90 a99 < <(hops "$dir/trace0")
read -r b50 b90 b99 < <(hops "$dir/trace24")
printf 'timing hop (us)   p50    p90    p99\n'
printf '  hour 0      %6d %6d %6d\n' "$a50" "$a90" "$a99"
printf '  hour 24     %6d %6d %6d\n' "$b50" "$b90" "$b99"
awk -v a="$a50" -v b="$b50" -v c="$a99" -v d="$b99" 'BEGIN { printf "  ratio       %6.2f        %6.2f\n", b / a, d / c }'
