#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets the delayed link that with_link.sh made: wirefilter joins the far namespace's tap device
# to the hub, delaying each packet both ways by MS, give or take JITTER.
#   delay_link.sh MS[+JITTER] [LOSS]   starts it anew with that delay, once it carries packets,
#                               losing LOSS percent of the packets each way if given
#   delay_link.sh stop          ends it
set -u

dir=${TDVX_LINK_DELAY_DIR:?not started by with_link.sh}
pidfile=$dir/wirefilter.pid

# The one before ends first, the whole process group of its session: two filters on one hub
# would carry every packet twice.
# (dash's kill takes a group as -PGID, and no "--"; an ended process may stay a zombie until
# its new parent reaps it.)
alive() {
    ps -o stat= -g "$1" 2>/dev/null | grep -qv Z
}
if [ -s "$pidfile" ]; then
    group=$(cat "$pidfile")
    kill -TERM "-$group" 2>/dev/null
    tries=0
    while alive "$group" && [ "$tries" -lt 100 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    alive "$group" && kill -KILL "-$group" 2>/dev/null
fi
rm -f "$pidfile" "$dir/wirefilter.log"
[ "${1:-}" = stop ] && exit 0
[ "$#" -eq 1 ] || [ "$#" -eq 2 ] ||
    { echo "usage: delay_link.sh MS[+JITTER] [LOSS] | stop" >&2; exit 2; }

# wirefilter ends when its input closes, so it reads from a sleep that never ends; the shell
# that joins them leads a session of its own, and its pid names the group to end.
ip netns exec "${TDVX_LINK_FAR_NS:?}" setsid -f sh -c \
    'echo $$ >"$0/wirefilter.pid"; sleep infinity | wirefilter -v "$0/switch:tap://tapb" -d "$1" -l "$2"' \
    "$dir" "$1" "${2:-0}" </dev/null >"$dir/wirefilter.log" 2>&1

tries=0
until grep -q starting "$dir/wirefilter.log" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "wirefilter did not start" >&2; cat "$dir/wirefilter.log" >&2; exit 1; }
    sleep 0.05
done
