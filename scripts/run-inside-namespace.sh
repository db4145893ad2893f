#!/usr/bin/env bash
# Runs inside the program's own network namespace.
set -euo pipefail
build_dir=$1
ip link set lo up

cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "${sim_ns:-}" ] && ip netns del "$sim_ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The decoder simulator plays the track's decoder at 192.168.66.1 in a namespace of its
# own, joined to this one (already private) by a veth pair, so there is always a track to time.
sim="$build_dir/tools/decoder-sim/decoder-sim"
if [ -x "$sim" ] && command -v ip >/dev/null; then
  sim_ns="lvsim$$"
  if ip netns add "$sim_ns" \
     && ip link add lvdec0 type veth peer name lvdec1 netns "$sim_ns" \
     && ip addr add 192.168.66.2/24 brd + dev lvdec0 && ip link set lvdec0 up \
     && ip -n "$sim_ns" addr add 192.168.66.1/24 brd + dev lvdec1 \
     && ip -n "$sim_ns" link set lvdec1 up && ip -n "$sim_ns" link set lo up; then
    ip netns exec "$sim_ns" "$sim" --auto --retranslator ${LAPVANE_SIM_ARGS:-} &
    sim_pid=$!
  else
    echo "decoder simulator not started: the namespace could not be set up" >&2
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=:$(( 90 + RANDOM % 100 ))
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  sleep 1
fi

"$build_dir/bin/lapvane-qt"
