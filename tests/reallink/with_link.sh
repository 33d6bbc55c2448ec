#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a real link: in a network namespace of its own ("near"), joined by a veth
# pair to a second one ("far") whose sending side is shaped by tbf. Both namespaces exist only
# while the command runs, and hold only 10.x addresses, so nothing leaves the machine. Without
# root or working ip and tc it skips, with exit code 77 and the reason.
set -u

skip() {
    echo "SKIP: $*"
    exit 77
}

[ "$#" -ge 1 ] || { echo "usage: with_link.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
command -v ip >/dev/null 2>&1 || skip "needs ip (iproute2)"
command -v tc >/dev/null 2>&1 || skip "needs tc (iproute2)"

id=$$
near=tdvx-$id-a
far=tdvx-$id-b
near_if=tdvx${id}a
far_if=tdvx${id}b

# Namespaces left by an earlier run that was killed, whose process is gone.
for ns in $(ip netns list 2>/dev/null | sed -n 's/^\(tdvx-[0-9]*-[ab]\).*/\1/p'); do
    owner=${ns#tdvx-}
    owner=${owner%-*}
    kill -0 "$owner" 2>/dev/null || ip netns del "$ns" 2>/dev/null
done

cleanup() {
    ip netns del "$near" 2>/dev/null
    ip netns del "$far" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

ip netns add "$near" 2>/dev/null || skip "cannot make a network namespace"
ip netns add "$far" || skip "cannot make a second network namespace"
ip link add "$near_if" type veth peer name "$far_if" 2>/dev/null || skip "cannot make a veth pair"
ip link set "$near_if" netns "$near" &&
    ip link set "$far_if" netns "$far" &&
    ip -n "$near" addr add 10.200.0.1/24 dev "$near_if" &&
    ip -n "$far" addr add 10.200.0.2/24 dev "$far_if" &&
    ip -n "$near" link set lo up &&
    ip -n "$far" link set lo up &&
    ip -n "$near" link set "$near_if" up &&
    ip -n "$far" link set "$far_if" up || skip "cannot set up the veth pair"
tc -n "$far" qdisc add dev "$far_if" root tbf rate 2mbit burst 1600 latency 800ms 2>/dev/null ||
    skip "tc cannot shape with tbf here"

export TDVX_LINK_NEAR_NS="$near" TDVX_LINK_FAR_NS="$far"
export TDVX_LINK_NEAR_IF="$near_if" TDVX_LINK_FAR_IF="$far_if"
export TDVX_LINK_NEAR_ADDR=10.200.0.1
ip netns exec "$near" "$@"
