#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on real links: in a network namespace of its own ("near"), joined to a second
# one ("far") twice. A veth pair carries the shaped link, whose far sending side tbf slows down.
# Tap devices joined through a VDE hub and wirefilter carry the delayed link, whose delay
# delay_link.sh sets (this kernel has no netem). Both namespaces, and the hub, exist only while
# the command runs, and hold only 10.x and fd00:: addresses, so nothing leaves the machine.
# Without root or working ip and tc it skips, with exit code 77 and the reason; without the VDE
# tools only the delayed link is missing, and TDVX_LINK_DELAY_SKIP says why.
# A third namespace ("router") joins near to far a third way and masquerades near's
# connections, as a home router does; it forgets idle ones after the time set in its
# net.netfilter.nf_conntrack_tcp_timeout_established and drops what comes for a forgotten one.
# Without nft it is missing, and TDVX_LINK_NAT_SKIP says why.
set -u

skip() {
    echo "SKIP: $*"
    exit 77
}

[ "$#" -ge 1 ] || { echo "usage: with_link.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
command -v ip >/dev/null 2>&1 || skip "needs ip (iproute2)"
command -v tc >/dev/null 2>&1 || skip "needs tc (iproute2)"

here=$(cd "$(dirname "$0")" && pwd)
id=$$
near=tdvx-$id-a
far=tdvx-$id-b
router=tdvx-$id-r
near_if=tdvx${id}a
far_if=tdvx${id}b
vde_dir=/tmp/tdvx-$id-vde

# Ends every process still in a namespace, by its pid, and removes the namespace.
remove_namespace() {
    for pid in $(ip netns pids "$1" 2>/dev/null); do
        kill "$pid" 2>/dev/null
    done
    ip netns del "$1" 2>/dev/null
}

# Whether a run is still going: a run just killed may stay a zombie for a while.
running() {
    ps -o stat= -p "$1" 2>/dev/null | grep -qv Z
}

# What an earlier run that was killed left behind, whose process is gone.
for ns in $(ip netns list 2>/dev/null | sed -n 's/^\(tdvx-[0-9]*-[abr]\).*/\1/p'); do
    owner=${ns#tdvx-}
    owner=${owner%-*}
    running "$owner" || remove_namespace "$ns"
done
for dir in /tmp/tdvx-*-vde; do
    [ -d "$dir" ] || continue
    owner=${dir#/tmp/tdvx-}
    owner=${owner%-vde}
    running "$owner" || rm -rf "$dir"
done

cleanup() {
    [ -d "$vde_dir" ] && TDVX_LINK_DELAY_DIR=$vde_dir "$here/delay_link.sh" stop
    [ -f "$vde_dir/switch.pid" ] && kill "$(cat "$vde_dir/switch.pid")" 2>/dev/null
    remove_namespace "$near"
    remove_namespace "$far"
    remove_namespace "$router"
    rm -rf "$vde_dir"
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

# The delayed link. Its addresses skip duplicate detection: the hub is there only once
# wirefilter is, and no other host shares the link.
delay_skip=
if ! command -v vde_switch >/dev/null 2>&1; then
    delay_skip="needs vde_switch (Debian's vde-switch)"
elif ! command -v wirefilter >/dev/null 2>&1; then
    delay_skip="needs wirefilter (Debian's vde-wirefilter)"
elif ! { ip -n "$near" tuntap add dev tapa mode tap &&
    ip -n "$far" tuntap add dev tapb mode tap; } 2>/dev/null; then
    delay_skip="cannot make tap devices"
elif ! { ip -n "$near" addr add 10.201.0.1/24 dev tapa &&
    ip -n "$far" addr add 10.201.0.2/24 dev tapb &&
    ip -n "$near" addr add fd00:201::1/64 dev tapa nodad &&
    ip -n "$far" addr add fd00:201::2/64 dev tapb nodad &&
    ip -n "$near" link set tapa up &&
    ip -n "$far" link set tapb up; } 2>/dev/null; then
    delay_skip="cannot set up the tap devices"
elif ! { mkdir -p "$vde_dir" &&
    ip netns exec "$near" vde_switch --daemon --hub --tap tapa --sock "$vde_dir/switch" \
        --pidfile "$vde_dir/switch.pid"; } >/dev/null 2>&1; then
    delay_skip="vde_switch cannot start"
fi

# The router. Conntrack takes a mid-stream packet of a connection it forgot for a new one
# unless tcp_loose is off; such a packet is then invalid, and dropped, as many routers do.
nat_skip=
if ! command -v nft >/dev/null 2>&1; then
    nat_skip="needs nft (Debian's nftables)"
elif ! { ip netns add "$router" &&
    ip link add "${near_if}n" type veth peer name "tdvx${id}rn" &&
    ip link add "${far_if}n" type veth peer name "tdvx${id}rf" &&
    ip link set "${near_if}n" netns "$near" &&
    ip link set "tdvx${id}rn" netns "$router" &&
    ip link set "${far_if}n" netns "$far" &&
    ip link set "tdvx${id}rf" netns "$router" &&
    ip -n "$near" addr add 10.202.0.1/24 dev "${near_if}n" &&
    ip -n "$router" addr add 10.202.0.2/24 dev "tdvx${id}rn" &&
    ip -n "$router" addr add 10.203.0.1/24 dev "tdvx${id}rf" &&
    ip -n "$far" addr add 10.203.0.2/24 dev "${far_if}n" &&
    ip -n "$near" link set "${near_if}n" up &&
    ip -n "$router" link set "tdvx${id}rn" up &&
    ip -n "$router" link set "tdvx${id}rf" up &&
    ip -n "$far" link set "${far_if}n" up &&
    ip -n "$router" link set lo up &&
    ip -n "$near" route add 10.203.0.0/24 via 10.202.0.2; } 2>/dev/null; then
    nat_skip="cannot make the router's namespace and links"
elif ! printf '%s\n' 'table ip tdvxnat {' \
    '    chain forward { type filter hook forward priority 0; policy accept; ct state invalid drop; }' \
    "    chain postrouting { type nat hook postrouting priority 100; policy accept; oifname \"tdvx${id}rf\" masquerade; }" \
    '}' | ip netns exec "$router" nft -f - >/dev/null 2>&1 ||
    ! ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1 >/dev/null 2>&1 ||
    ! ip netns exec "$router" sysctl -qw net.netfilter.nf_conntrack_tcp_loose=0 >/dev/null 2>&1; then
    nat_skip="cannot set up masquerading and connection tracking in the router's namespace"
fi

export TDVX_LINK_NEAR_NS="$near" TDVX_LINK_FAR_NS="$far"
export TDVX_LINK_ROUTER_NS="$router" TDVX_LINK_NAT_FAR_ADDR=10.203.0.2
export TDVX_LINK_NAT_SKIP="$nat_skip"
export TDVX_LINK_NEAR_IF="$near_if" TDVX_LINK_FAR_IF="$far_if"
export TDVX_LINK_NEAR_ADDR=10.200.0.1
export TDVX_LINK_DELAY_SCRIPT="$here/delay_link.sh" TDVX_LINK_DELAY_DIR="$vde_dir"
export TDVX_LINK_DELAY_NEAR_ADDR=10.201.0.1 TDVX_LINK_DELAY_NEAR_ADDR6=fd00:201::1
export TDVX_LINK_DELAY_SKIP="$delay_skip"
ip netns exec "$near" "$@"
