#!/bin/bash
# Runs a command in a network namespace of its own (192.168.66.2/24) joined by a veth pair
# to a second namespace for the decoder simulator (192.168.66.1/24). Both carry a second
# network, 192.168.77.0/24, for senders from outside the decoder's network, and the
# program's side an interface that is down. The second namespace also holds 192.168.66.11
# to .15, further hosts of the track's network for tests that need several. Nothing here
# touches the caller's namespace; both namespaces are removed when the command ends.
set -u
tag="lvd$$x$((RANDOM % 10000))"
prog="${tag}p"
sim="${tag}s"

cleanup() {
  ip netns pids "$sim" 2>/dev/null | xargs -r kill 2>/dev/null
  ip netns del "$prog" 2>/dev/null
  ip netns del "$sim" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

set -e
ip netns add "$prog"
ip netns add "$sim"
ip -n "$prog" link add "${tag}a" type veth peer name "${tag}b" netns "$sim"
ip -n "$prog" addr add 192.168.66.2/24 brd + dev "${tag}a"
ip -n "$prog" addr add 192.168.77.2/24 brd + dev "${tag}a"
ip -n "$sim" addr add 192.168.66.1/24 brd + dev "${tag}b"
ip -n "$sim" addr add 192.168.77.1/24 brd + dev "${tag}b"
for host in 11 12 13 14 15; do ip -n "$sim" addr add "192.168.66.$host/24" dev "${tag}b"; done
ip -n "$prog" link add "${tag}d" type veth peer name "${tag}e"
ip -n "$prog" addr add 10.99.0.1/24 brd + dev "${tag}d"
for ns in "$prog" "$sim"; do ip -n "$ns" link set lo up; done
ip -n "$prog" link set "${tag}a" up
ip -n "$sim" link set "${tag}b" up
set +e

export LAPVANE_DECODER_SIM_NETNS="$sim"
ip netns exec "$prog" "$@"
