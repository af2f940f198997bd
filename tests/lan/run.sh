#!/usr/bin/env bash
# Runs the LAN discovery tests against a real Avahi daemon without touching the real network.
# Everything happens inside network, mount and PID namespaces of their own: a veth pair is the
# only network, a private system bus and the daemon run on tmpfs mounts over /run/dbus and
# /run/avahi-daemon, /proc shows the namespace's own processes (the leak checker of the sanitizer
# build reads it), and when the tests end the namespaces end with every process in them.
#   tests/lan/run.sh <lan_discovery_tests binary> [<test function>]
# Runs the three phases in turn; with VC_LAN_PHASE set, that phase alone (its test function, when
# one is named), after the setup that the phases before it would have left.
set -euo pipefail

binary=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)

if [ "${VC_LAN_INSIDE:-}" != 1 ]; then
    for tool in unshare ip dbus-daemon avahi-daemon dbus-send; do
        command -v "$tool" >/dev/null || {
            echo "FAIL: the LAN tests need '$tool' (bash scripts/deps.sh installs it)" >&2
            exit 1
        }
    done
    # Without the privilege to make them the tests cannot run here: they skip (77), saying why.
    if ! why=$(unshare --net --mount --pid --fork true 2>&1); then
        echo "SKIP: cannot create the network, mount and PID namespaces that the LAN tests run in" \
             "(they need root or CAP_SYS_ADMIN, and a kernel that allows namespaces): $why" >&2
        exit 77
    fi
    VC_LAN_INSIDE=1 exec unshare --net --mount --pid --fork --kill-child --propagation private --mount-proc \
        "$0" "$binary" "$@"
fi

# Inside: nothing but loopback exists until the veth pair is made.
address=10.213.7.1
ip link set lo up
ip link add vc-lan0 type veth peer name vc-lan1
ip addr add "$address/24" dev vc-lan0
ip addr add 10.213.7.2/24 dev vc-lan1
ip link set vc-lan0 up
ip link set vc-lan1 up
links=$(ip -o link show | awk -F': ' '{print $2}' | sed 's/@.*//' | sort | tr '\n' ' ')
if [ "$links" != "lo vc-lan0 vc-lan1 " ]; then
    echo "FAIL: the test namespace has other interfaces than its own: $links" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p /run/dbus /run/avahi-daemon
mount -t tmpfs -o mode=755 tmpfs /run/dbus
mount -t tmpfs -o mode=755 tmpfs /run/avahi-daemon
unset DBUS_SYSTEM_BUS_ADDRESS

# The daemon answers on the namespace's first veth end only, on IPv4, and announces nothing
# of its own but the host name that the services point to.
cat >"$work/avahi-daemon.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=vc-lan0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
CONF
export VC_LAN_START_AVAHI="avahi-daemon --file=$work/avahi-daemon.conf --no-drop-root --no-chroot --daemonize --no-rlimits"
export VC_LAN_ADDRESS=$address
export QT_QPA_PLATFORM=offscreen

# Bounded wait for the daemon to have a host name and announce.
wait_for_daemon() {
    for _ in $(seq 1 100); do
        if dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
            org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q 'int32 2'; then
            return
        fi
        sleep 0.1
    done
}

if [ -n "${VC_LAN_PHASE:-}" ]; then
    case $VC_LAN_PHASE in
        no-bus) ;;
        no-daemon) dbus-daemon --system --fork ;;
        daemon)
            dbus-daemon --system --fork
            sh -c "$VC_LAN_START_AVAHI"
            wait_for_daemon
            ;;
        *) echo "FAIL: unknown phase $VC_LAN_PHASE" >&2; exit 1 ;;
    esac
    "$binary" "$@"
    exit
fi

echo "== without a system bus"
VC_LAN_PHASE=no-bus "$binary"

echo "== with a system bus and no Avahi daemon (the test starts it)"
dbus-daemon --system --fork
VC_LAN_PHASE=no-daemon "$binary"
wait_for_daemon

echo "== with the Avahi daemon"
VC_LAN_PHASE=daemon "$binary"
